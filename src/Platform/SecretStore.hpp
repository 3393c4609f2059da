#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace kestrune {

// The keyring refused an operation; the text is the keyring's own.
struct SecretStoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One secret per (service, account) pair, kept by the desktop's keyring.
class SecretStore {
  public:
    virtual ~SecretStore();
    // Absent when there is no such item, the keyring cannot be reached or the secret is not UTF-8.
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    // Replaces any existing secret of the pair in one step, so a failure leaves the old one in place.
    // Throws SecretStoreError.
    virtual void store(const std::string& service, const std::string& account, const std::string& secret) = 0;
    // Removes the pair's secret; a missing item or an unreachable keyring is not an error.
    virtual void remove(const std::string& service, const std::string& account) = 0;
    // Makes the calls in flight and every later one give up at once: the program is going, and a
    // keyring that never answers must not hold it.
    virtual void cancelCalls() {}
};

// The Secret Service (gnome-keyring, KWallet...) through libsecret: a generic item whose attributes
// are "service" and "account", in the default collection.
class LibsecretStore : public SecretStore {
  public:
    LibsecretStore();
    ~LibsecretStore() override;
    LibsecretStore(const LibsecretStore&) = delete;
    LibsecretStore& operator=(const LibsecretStore&) = delete;

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void store(const std::string& service, const std::string& account, const std::string& secret) override;
    void remove(const std::string& service, const std::string& account) override;
    void cancelCalls() override;

  private:
    // The GCancellable shared by every call, made at the first (the header keeps GLib out of its
    // includers); already cancelled when cancelCalls() came first.
    void* cancellable();

    std::mutex cancellableMutex_;
    void* cancellable_ = nullptr;
    bool cancelled_ = false;
};

// Kept in memory only (tests). `failStores` makes every store throw, as a refusing keyring would.
class MemorySecretStore : public SecretStore {
  public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void store(const std::string& service, const std::string& account, const std::string& secret) override;
    void remove(const std::string& service, const std::string& account) override;

    void setFailStores(bool fail);

  private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> secrets_;
    bool failStores_ = false;
};

} // namespace kestrune
