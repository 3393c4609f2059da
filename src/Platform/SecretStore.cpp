/*
 * Keeps secrets by service and account, either in the desktop keyring through libsecret functions
 * looked up at run time, or in a map guarded by a mutex. A keyring call first checks that the
 * library loaded, then passes the shared cancellable, the two attributes and an error slot, and
 * gives what comes back to owning handles. A library that did not load means no secret for read
 * and nothing to do for remove, but store throws.
 */
#include "Platform/SecretStore.hpp"

#include "Support/SharedLibrary.hpp"
#include "Support/Text.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace kestrune {

namespace {

// Items are matched by their two attributes only, so an item written under the same service and
// account by another tool is the same item.
const SecretSchema& itemSchema() {
    // Static because the calls take its address. The entry with a null name ends the attribute
    // list, and the names before it must match those passed to lookup, store and clear.
    static const SecretSchema schema = {
        "com.orrisfieldllc.kestrune.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return schema;
}

// libsecret (with GIO and GObject under it), opened at the first keyring call: linked, its
// libraries would be mapped and initialised before main on every start.
struct Libsecret {
    SharedLibrary library{"libsecret-1.so.0"};
    // These are looked up through `library`, so it has to stay declared before them: members are
    // initialised in declaration order.
    KESTRUNE_LIBRARY_FUNCTION(library, secret_password_lookup_sync);
    KESTRUNE_LIBRARY_FUNCTION(library, secret_password_store_sync);
    KESTRUNE_LIBRARY_FUNCTION(library, secret_password_clear_sync);
    KESTRUNE_LIBRARY_FUNCTION(library, secret_password_free);
    KESTRUNE_LIBRARY_FUNCTION(library, g_error_free);
    KESTRUNE_LIBRARY_FUNCTION(library, g_cancellable_new);
    KESTRUNE_LIBRARY_FUNCTION(library, g_cancellable_cancel);
    KESTRUNE_LIBRARY_FUNCTION(library, g_object_unref);

    bool usable() const { return library.error().empty(); }

    // Never destroyed: a store let go as the program exits still frees what it holds.
    static const Libsecret& get() {
        static const Libsecret* const libsecret = new Libsecret();
        return *libsecret;
    }
};

// unique_ptr skips its deleter for a null pointer, so wrapping an unset error calls nothing.
struct ErrorFree {
    void operator()(GError* error) const { Libsecret::get().g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

// A looked-up password must go back through secret_password_free, which also wipes its memory; a
// plain free would not.
struct PasswordFree {
    void operator()(gchar* password) const { Libsecret::get().secret_password_free(password); }
};

} // namespace

SecretStore::~SecretStore() = default;

LibsecretStore::LibsecretStore() = default;

LibsecretStore::~LibsecretStore() {
    // Null when no keyring call was made, so destroying an unused store does not open the library.
    if (cancellable_) {
        Libsecret::get().g_object_unref(cancellable_);
    }
}

// Creating the object and checking cancelled_ happen under one lock, so a cancelCalls() on another
// thread either finds the object or leaves the flag for this method to apply. The returned pointer
// is borrowed: the store must outlive the calls using it.
void* LibsecretStore::cancellable() {
    std::lock_guard lock(cancellableMutex_);
    if (!cancellable_) {
        const Libsecret& libsecret = Libsecret::get();
        cancellable_ = libsecret.g_cancellable_new();
        if (cancelled_) {
            libsecret.g_cancellable_cancel(static_cast<GCancellable*>(cancellable_));
        }
    }
    return cancellable_;
}

// The flag is never cleared, so cancelling is final for this store. With no cancellable yet, only
// the flag is set, and the library is not opened just to cancel.
void LibsecretStore::cancelCalls() {
    std::lock_guard lock(cancellableMutex_);
    cancelled_ = true;
    if (cancellable_) {
        Libsecret::get().g_cancellable_cancel(static_cast<GCancellable*>(cancellable_));
    }
}

std::optional<std::string> LibsecretStore::read(const std::string& service, const std::string& account) {
    const Libsecret& libsecret = Libsecret::get();
    // Has to come before cancellable(), which calls library functions without checking that they
    // were found.
    if (!libsecret.usable())
        return std::nullopt;
    GError* rawError = nullptr;
    // The nullptr at the end closes the variadic attribute list; without it libsecret would read
    // past the arguments.
    std::unique_ptr<gchar, PasswordFree> password(libsecret.secret_password_lookup_sync(
        &itemSchema(), static_cast<GCancellable*>(cancellable()), &rawError, "service", service.c_str(),
        "account", account.c_str(), nullptr));
    ErrorHandle error(rawError);
    // A missing item comes back as a null password with no error, so both are tested.
    if (error || !password)
        return std::nullopt;
    std::string text(password.get());
    if (!isValidUtf8(text))
        return std::nullopt;
    return text;
}

void LibsecretStore::store(const std::string& service, const std::string& account,
                           const std::string& secret) {
    const Libsecret& libsecret = Libsecret::get();
    if (!libsecret.usable())
        throw SecretStoreError("The keyring cannot be reached: " + libsecret.library.error());
    GError* rawError = nullptr;
    // Only a title for people browsing the keyring, such as "mail (anna)"; lookups go by the
    // attributes.
    std::string label = service + " (" + account + ")";
    gboolean stored = libsecret.secret_password_store_sync(
        &itemSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
        static_cast<GCancellable*>(cancellable()), &rawError, "service", service.c_str(), "account",
        account.c_str(), nullptr);
    // Wrapped only after the call has filled rawError. The exception below copies the message
    // before this handle frees it.
    ErrorHandle error(rawError);
    if (!stored)
        throw SecretStoreError(error ? error->message : "The keyring did not store the secret");
}

void LibsecretStore::remove(const std::string& service, const std::string& account) {
    const Libsecret& libsecret = Libsecret::get();
    if (!libsecret.usable())
        return;
    GError* rawError = nullptr;
    libsecret.secret_password_clear_sync(&itemSchema(), static_cast<GCancellable*>(cancellable()), &rawError,
                                         "service", service.c_str(), "account", account.c_str(), nullptr);
    // Held only so that it is freed; a failed removal is not reported.
    ErrorHandle error(rawError);
}

std::optional<std::string> MemorySecretStore::read(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    auto found = secrets_.find({service, account});
    if (found == secrets_.end())
        return std::nullopt;
    return found->second;
}

void MemorySecretStore::store(const std::string& service, const std::string& account,
                              const std::string& secret) {
    std::lock_guard lock(mutex_);
    // Tested before the map is touched, so a refused store leaves the old secret as it was.
    if (failStores_)
        throw SecretStoreError("The keyring refused the item");
    secrets_[{service, account}] = secret;
}

void MemorySecretStore::remove(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    // Erasing a pair that is not there does nothing, as the interface asks.
    secrets_.erase({service, account});
}

void MemorySecretStore::setFailStores(bool fail) {
    std::lock_guard lock(mutex_);
    failStores_ = fail;
}

} // namespace kestrune
