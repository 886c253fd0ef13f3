// The keyring over libsecret, a module of its own beside the library: libsecret, GIO and
// GObject (and their initialisers) load when the keyring is first used, not with the program.
#include "functions/logger.h"
#include "platform/keyring_module.h"
#include "platform/secret_keyring.h"

#include <qcoro/qcorofuture.h>
#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>

// Both defines have to come before the libsecret include: the search by D-Bus paths used below
// belongs to its unstable API, which the header leaves out otherwise.
#define SECRET_WITH_UNSTABLE 1
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <memory>
#include <utility>

namespace mervo {
namespace {

const Logger keyringLogger(QStringLiteral("SecretKeyring"));

// Gives up one reference; the object lives on while others hold it.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// The value starts zeroed, so the attribute list ends after "name" at the first entry without a
// name. With SECRET_SCHEMA_NONE the schema's name is matched along with the attributes, so
// changing it would hide the entries already stored. It is static because its address goes to
// calls that finish later.
const SecretSchema* mervoSchema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "net.mervo.Secret";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0].name = "name";
    made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return made;
  }();
  return &schema;
}

// Takes over the error: the text is copied before the error is freed. No error gives an empty
// string, which lookup reads as success.
QString takeError(GError* error) {
  if (!error) return {};
  const QString text = QString::fromUtf8(error->message);
  g_error_free(error);
  return text;
}

// A GLib call's result handed back to the coroutine that started it. The callback runs on the
// thread's default main context, which Qt's GLib event dispatcher runs.
template <typename T>
struct Pending {
  QPromise<T> promise;
  // Made on the heap because a C callback gets it as a plain pointer after the starting call has
  // returned. The caller takes the future before handing the pointer over.
  static Pending* start() {
    auto* pending = new Pending();
    pending->promise.start();
    return pending;
  }
  // Must run exactly once for each start, since it deletes the object. The result is added before
  // the promise finishes, so the awaiting coroutine finds it there.
  static void finish(gpointer data, T value) {
    auto* pending = static_cast<Pending*>(data);
    pending->promise.addResult(std::move(value));
    pending->promise.finish();
    delete pending;
  }
};

// The service is a raw pointer carrying a reference; whoever receives it has to keep or release
// that reference.
struct Made {
  SecretService* service = nullptr;
  QString error;
};
struct Searched {
  bool any = false;
  QString error;
};
// No secret together with no error is a case of its own: the entry was found but could not be
// opened.
struct Looked {
  std::optional<QString> secret;
  QString error;
};
struct Stored {
  bool stored = false;
  QString error;
};

void onServiceMade(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  SecretService* made = secret_service_get_finish(result, &error);
  Pending<Made>::finish(data, Made{made, takeError(error)});
}

void onSearched(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  const bool ok = secret_service_search_for_dbus_paths_finish(SECRET_SERVICE(source), result,
                                                              &unlocked, &locked, &error);
  // Locked entries count as well: with no unlocked path and one locked path this is true, and
  // lookup goes on to the step that may ask the user to unlock it.
  const bool any = ok && ((unlocked && *unlocked) || (locked && *locked));
  // Both lists belong to this function once the call is finished; g_strfreev accepts null, so a
  // failed search needs no separate path.
  g_strfreev(unlocked);
  g_strfreev(locked);
  Pending<Searched>::finish(data, Searched{any, takeError(error)});
}

void onLookedUp(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  SecretValue* value = secret_service_lookup_finish(SECRET_SERVICE(source), result, &error);
  Looked looked{std::nullopt, takeError(error)};
  // A null value without an error leaves the secret empty, which lookup treats as still locked.
  if (value) {
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied with its explicit length before the value is released, because the bytes belong to
    // the value.
    looked.secret = QString::fromUtf8(bytes, qsizetype(length));
    secret_value_unref(value);
  }
  Pending<Looked>::finish(data, std::move(looked));
}

void onStored(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  const bool stored = secret_service_store_finish(SECRET_SERVICE(source), result, &error);
  Pending<Stored>::finish(data, Stored{stored, takeError(error)});
}

// Talks to libsecret in coroutines: lookup and store first await connect, then start a GLib call
// with a Pending whose callback completes the awaited future. Instances have to be owned by a
// shared_ptr, as the methods take a reference to themselves to stay alive while suspended.
class LibsecretKeyring final : public SecretKeyring,
                               public std::enable_shared_from_this<LibsecretKeyring> {
 public:
  QCoro::Task<Lookup> lookup(QString name) override {
    auto self = shared_from_this();
    const bool connected = co_await self->connect();
    if (!connected) co_return Lookup{};
    // The table built from key points into its bytes, so key is declared first and outlives it.
    // Both stay in the coroutine's frame across the awaits.
    const QByteArray key = name.toUtf8();
    std::unique_ptr<GHashTable, HashTableUnref> attributes(attributesFor(key));
    // A search first: the lookup alone answers nothing both for a missing entry and for a
    // locked one whose unlock prompt the user dismissed.
    auto* searching = Pending<Searched>::start();
    // Taken before the call, because the callback deletes the Pending.
    QFuture<Searched> searchedFuture = searching->promise.future();
    secret_service_search_for_dbus_paths(self->_service.get(), mervoSchema(), attributes.get(),
                                         nullptr, &onSearched, searching);
    const Searched searched = co_await searchedFuture;
    if (!searched.error.isEmpty()) co_return unavailable(QStringLiteral("search"), searched.error);
    // The search succeeded and named no path, locked or unlocked; this is the one case reported as
    // absent.
    if (!searched.any) co_return Lookup{Status::absent, {}};
    auto* looking = Pending<Looked>::start();
    QFuture<Looked> lookedFuture = looking->promise.future();
    secret_service_lookup(self->_service.get(), mervoSchema(), attributes.get(), nullptr,
                          &onLookedUp, looking);
    const Looked looked = co_await lookedFuture;
    if (!looked.error.isEmpty()) co_return unavailable(QStringLiteral("lookup"), looked.error);
    // The search has just found an entry, so an empty answer does not mean a missing one.
    // Reporting unavailable keeps a caller from taking the secret for lost.
    if (!looked.secret) {
      co_return unavailable(QStringLiteral("lookup"), QStringLiteral("still locked"));
    }
    co_return Lookup{Status::found, *looked.secret};
  }

  QCoro::Task<bool> store(QString name, QString label, QString secret) override {
    auto self = shared_from_this();
    const bool connected = co_await self->connect();
    if (!connected) co_return false;
    // The UTF-8 copies are named locals because the call below is given pointers into them.
    const QByteArray key = name.toUtf8();
    const QByteArray labelText = label.toUtf8();
    std::unique_ptr<GHashTable, HashTableUnref> attributes(attributesFor(key));
    const QByteArray text = secret.toUtf8();
    SecretValue* value = secret_value_new(text.constData(), text.size(), "text/plain");
    auto* storing = Pending<Stored>::start();
    QFuture<Stored> storedFuture = storing->promise.future();
    secret_service_store(self->_service.get(), mervoSchema(), attributes.get(),
                         SECRET_COLLECTION_DEFAULT, labelText.constData(), value, nullptr,
                         &onStored, storing);
    // Releases our own reference; libsecret holds one for as long as the store runs.
    secret_value_unref(value);
    const Stored stored = co_await storedFuture;
    if (!stored.stored) {
      keyringLogger.warning(QStringLiteral("store failed: ") + stored.error);
      co_return false;
    }
    co_return true;
  }

 private:
  // The table has no free functions and copies neither key nor value, so the caller's byte array
  // has to outlive it and stay unchanged.
  static GHashTable* attributesFor(const QByteArray& name) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("name"), const_cast<char*>(name.constData()));
    return attributes;
  }
  // The step and the error text go to the log, and the caller gets the default Lookup, whose
  // status is unavailable.
  static Lookup unavailable(const QString& step, const QString& error) {
    keyringLogger.info(step + QStringLiteral(" failed: ") + error);
    return Lookup{};
  }

  // Connected once; tried again on each use until it answers (the keyring may start later).
  QCoro::Task<bool> connect() {
    auto self = shared_from_this();
    // A proxy outlives its bus connection, so a kept service may be dead. Our reference goes
    // first, then libsecret's shared instance; otherwise secret_service_get could hand the same
    // dead one back.
    if (self->_service && g_dbus_connection_is_closed(
                              g_dbus_proxy_get_connection(G_DBUS_PROXY(self->_service.get())))) {
      self->_service.reset();
      secret_service_disconnect();
    }
    if (self->_service) co_return true;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    // The class name is matched in part, since Qt has several dispatchers over GLib, such as
    // QEventDispatcherGlib and QPAEventDispatcherGlib. A thread without a dispatcher is refused
    // too.
    if (!dispatcher || !QByteArray(dispatcher->metaObject()->className()).contains("Glib")) {
      // Without GLib's loop under Qt's, libsecret's answers would never arrive.
      keyringLogger.info(QStringLiteral("no GLib event loop; the keyring is not used"));
      co_return false;
    }
    // Gives up only if both signs of a bus are missing. With XDG_RUNTIME_DIR set to
    // /run/user/1000, the socket looked for is /run/user/1000/bus.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        !QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus"))) {
      // Where no session bus is named, GLib would try to launch one.
      keyringLogger.info(QStringLiteral("no session bus; the keyring is not used"));
      co_return false;
    }
    auto* making = Pending<Made>::start();
    QFuture<Made> madeFuture = making->promise.future();
    // SECRET_SERVICE_NONE asks for the service alone, without opening a session or loading
    // collections in advance.
    secret_service_get(SECRET_SERVICE_NONE, nullptr, &onServiceMade, making);
    const Made made = co_await madeFuture;
    if (!made.service) {
      keyringLogger.info(QStringLiteral("no keyring: ") + made.error);
      co_return false;
    }
    // Two uses may wait above at the same time. The first to resume keeps its service; the later
    // one returns its extra reference and uses the one already kept.
    if (self->_service) {
      g_object_unref(made.service);
    } else {
      self->_service.reset(made.service);
    }
    co_return true;
  }

  // Empty until connect succeeds, and emptied again when its bus connection turns out to be
  // closed.
  GObjectPtr<SecretService> _service;
};

std::shared_ptr<SecretKeyring> makeLibsecretKeyring() {
  return std::make_shared<LibsecretKeyring>();
}

// Keyrings already made keep their own reference to the service; this drops the shared instance.
// The bus may be missing, hence the null check, and the setting applies to the process's shared
// session connection, so it lasts after our reference is released.
void forgetLibsecretService() {
  secret_service_disconnect();
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_object_unref(bus);
  }
}

// Filled by position, so the order has to follow the members of KeyringModule. Being static, it
// stays valid for as long as the module is loaded.
const KeyringModule kLibsecretModule{&makeLibsecretKeyring, &forgetLibsecretService};

}  // namespace
}  // namespace mervo

// C linkage keeps the name unmangled; it has to match the symbol name that keyringModule passes to
// the loader.
extern "C" const mervo::KeyringModule* mervo_keyring_module() {
  return &mervo::kLibsecretModule;
}
