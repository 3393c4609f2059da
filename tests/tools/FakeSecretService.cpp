// A stand-in for the desktop's Secret Service (org.freedesktop.secrets) on the session bus, enough
// for a libsecret lookup: a plain session, a search by attributes and the secrets of the items found.
// It holds one item, whose attributes and secret come from the command line.
//   kestrune-fake-secret-service <service attribute> <account attribute> <secret>
#include <gio/gio.h>

#include <string>

namespace {

// The order of the two interfaces matters: main registers the first at the service path and the
// second at the item path by index. GDBus checks incoming calls against these signatures, so the
// handlers unpack their parameters without testing the types, and a changed signature needs the
// same change in its handler.
constexpr const char* introspection = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{o(oayays)}" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret">
      <arg name="session" type="o" direction="in"/><arg name="secret" type="(oayays)" direction="out"/>
    </method>
  </interface>
</node>)xml";

constexpr const char* servicePath = "/org/freedesktop/secrets";
// Each OpenSession call gets this same path, and the secrets carry back whatever session path the
// caller names.
constexpr const char* sessionPath = "/org/freedesktop/secrets/session/s1";
constexpr const char* itemPath = "/org/freedesktop/secrets/collection/login/i1";

// Filled once by main from the command line before the objects are registered, and only read by
// the handlers after that.
std::string wantedService;
std::string wantedAccount;
std::string secretText;

// Builds the Secret structure of the protocol: session path, parameters, value and content type.
// The parameters are empty because a plain session has no cipher to describe. The result is a
// floating reference that the g_variant_new or builder call it is passed to takes over, so callers
// must not release it.
GVariant* secretValue(const char* session) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, secretText.data(), secretText.size(), 1);
    GVariant* noParameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
    return g_variant_new("(o@ay@ays)", session, noParameters, bytes, "text/plain");
}

// True only when service and account are both present and equal to the wanted values. The
// xdg:schema attribute, which libsecret adds by itself, is passed over, and another unknown name
// fails the search at once. A search for the service alone therefore finds nothing, and so does an
// empty one.
bool matches(GVariant* attributes) {
    GVariantIter iter;
    const char* key = nullptr;
    const char* value = nullptr;
    bool service = false;
    bool account = false;
    g_variant_iter_init(&iter, attributes);
    // The & in the format borrows the strings from the attributes, so they are not freed here and
    // are valid only as long as the attributes are.
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &value)) {
        std::string name(key);
        if (name == "service")
            service = wantedService == value;
        else if (name == "account")
            account = wantedAccount == value;
        else if (name != "xdg:schema")
            return false;
    }
    return service && account;
}

void onServiceCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    // Every branch must answer the invocation exactly once, because the return functions take it
    // over; that is why the refusal in OpenSession returns straight away.
    std::string name(method);
    if (name == "OpenSession") {
        const char* algorithm = nullptr;
        GVariant* input = nullptr;
        // The algorithm is borrowed from the parameters, but the v format hands out a new
        // reference, so the input has to be released even though it is not used.
        g_variant_get(parameters, "(&sv)", &algorithm, &input);
        g_variant_unref(input);
        // libsecret asks for an encrypted session first and falls back to a plain one when it gets
        // the NotSupported error, so the error name is part of what makes the lookup work.
        if (std::string(algorithm) != "plain") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                       "only plain sessions");
            return;
        }
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(vo)", g_variant_new_string(""), sessionPath));
    } else if (name == "SearchItems") {
        GVariant* attributes = g_variant_get_child_value(parameters, 0);
        GVariantBuilder found;
        g_variant_builder_init(&found, G_VARIANT_TYPE("ao"));
        // A search without a match is not an error: the reply then holds two empty lists. The item
        // is listed as unlocked, so a client can ask for its secret without unlocking it first.
        if (matches(attributes))
            g_variant_builder_add(&found, "o", itemPath);
        g_variant_unref(attributes);
        // The ao format takes the builder and finishes it, while @ao takes an array that is
        // already built; the second, empty list is the locked items.
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(ao@ao)", &found, g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, nullptr, 0)));
    } else if (name == "Unlock") {
        // The paths asked about go back unchanged as unlocked, and the path "/" tells the client
        // that no prompt is needed.
        GVariant* objects = g_variant_get_child_value(parameters, 0);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@aoo)", objects, "/"));
    } else if (name == "GetSecrets") {
        GVariant* items = g_variant_get_child_value(parameters, 0);
        const char* session = nullptr;
        g_variant_get_child(parameters, 1, "&o", &session);
        GVariantBuilder secrets;
        g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
        GVariantIter iter;
        const char* path = nullptr;
        g_variant_iter_init(&iter, items);
        // Paths other than the one item are left out of the reply, so asking only for unknown
        // items gives an empty dictionary and no error.
        while (g_variant_iter_next(&iter, "&o", &path)) {
            if (std::string(path) == itemPath)
                g_variant_builder_add(&secrets, "{o@(oayays)}", path, secretValue(session));
        }
        g_variant_unref(items);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{o(oayays)})", &secrets));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   method);
    }
}

// Collections is the one property declared above, so the name is not looked at and the answer is
// an empty list of paths.
GVariant* onServiceProperty(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                            gpointer) {
    return g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, nullptr, 0);
}

void onItemCall(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer) {
    // GetSecret is the interface's only method, so its name is not tested. The reply wraps the
    // structure in a tuple of one, as D-Bus results are always tuples.
    const char* session = nullptr;
    g_variant_get(parameters, "(&o)", &session);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(oayays))", secretValue(session)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        g_printerr("usage: %s <service> <account> <secret>\n", argv[0]);
        return 2;
    }
    wantedService = argv[1];
    wantedAccount = argv[2];
    secretText = argv[3];

    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_printerr("no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
    static const GDBusInterfaceVTable serviceTable = {onServiceCall, onServiceProperty, nullptr, {}};
    // The item interface declares no properties, so it needs no getter or setter.
    static const GDBusInterfaceVTable itemTable = {onItemCall, nullptr, nullptr, {}};
    // The index must agree with the order in the introspection text, or the service's handler
    // would be registered for the item's interface.
    g_dbus_connection_register_object(bus, servicePath, node->interfaces[0], &serviceTable, nullptr, nullptr,
                                      nullptr);
    g_dbus_connection_register_object(bus, itemPath, node->interfaces[1], &itemTable, nullptr, nullptr,
                                      nullptr);
    // Claimed only once the objects are there, so the first call after activation finds them.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, &error);
    if (!reply) {
        g_printerr("name not claimed: %s\n", error->message);
        return 1;
    }
    g_variant_unref(reply);
    // The handlers are called from this loop, so no request is answered before it runs. No code
    // here quits it; the process lasts until it is ended from outside or the bus goes away, since
    // a shared bus connection exits the process on closing by default.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
