// The store plug-in: key-value stores kept in JSON files under the data directory, and the
// commands the page works them with. Values are immutable once stored (store_value.h), so a
// save takes a cheap snapshot on the main thread and leaves the formatting and the disk work
// to the file's writer (store_writer.h) on the runtime.
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexel/plugin_store.h"
#include "wexel/plugin_support.h"
#include "wexel/plugin_texts.h"
#include "wexel/plugins.h"
#include "wexel/store_value.h"
#include "wexel/store_writer.h"
#include "wexel/text.h"

namespace wexel::plugins {

namespace {

using stores::Entries;
using stores::entries_of;
using stores::FileWriter;
using stores::Snapshot;
using stores::StoredValue;
using stores::Value;

struct StoreRegistry {
  std::mutex m;
  std::map<std::filesystem::path, std::uint32_t> open;  // store file -> resource id
  std::map<std::filesystem::path, std::shared_ptr<FileWriter>> writers;

  std::shared_ptr<FileWriter> writer_for(const std::filesystem::path& file) {
    std::lock_guard lock(m);
    auto& w = writers[file];
    if (!w) w = std::make_shared<FileWriter>();
    return w;
  }
};

class StoreResource final : public Resource {
 public:
  std::string path;  // as the page named it
  std::filesystem::path file;
  Entries defaults;
  std::optional<Millis> autosave;  // nothing: off; zero: after every change
  std::weak_ptr<StoreRegistry> registry;
  std::shared_ptr<FileWriter> writer;

  std::mutex m;  // guards entries, generation, autosave_scheduled, closed, saved_generation
  Entries entries;
  std::uint64_t generation = 0;
  std::uint64_t saved_generation = 0;  // generation + 1 of the newest snapshot written
  bool autosave_scheduled = false;
  bool closed = false;

  Snapshot snapshot_locked() const { return {generation, writer->take_ticket(), entries}; }

  // Writes `snap` through the file's writer (see FileWriter::write).
  Status write(const Snapshot& snap, bool automatic = false) {
    auto written = writer->write(file, path, snap, automatic);
    if (!written) return err(written.error());
    if (*written) {
      std::lock_guard store_lock(m);
      saved_generation = std::max(saved_generation, snap.generation + 1);
    }
    return {};
  }

  // Takes back a commit that was refused: each key it changed that still holds what the
  // commit put there gets its value from before the commit again.
  void take_back(const Entries& before, const Entries& after) {
    std::lock_guard lock(m);
    for (const auto& [key, was] : before) {
      const auto it = entries.find(key);
      const Value now = it == entries.end() ? nullptr : it->second;
      if (now != after.at(key)) continue;  // changed again meanwhile
      if (was)
        entries[key] = was;
      else if (it != entries.end())
        entries.erase(it);
    }
    ++generation;
  }

  void close() override {
    if (auto r = registry.lock()) {
      std::lock_guard lock(r->m);
      r->open.erase(file);
    }
    // A save that automatic saving still owes is taken now, before any later store of
    // the same file can take its own; the waiting timer then does nothing.
    std::optional<Snapshot> owed;
    {
      std::lock_guard lock(m);
      closed = true;
      if (autosave_scheduled) owed = snapshot_locked();
      autosave_scheduled = false;
    }
    if (owed) (void)write(*owed);
  }

  // At exit: writes what automatic saving still owes, on the calling thread.
  void flush() {
    std::optional<Snapshot> owed;
    {
      std::lock_guard lock(m);
      if (autosave && generation > 0 && saved_generation <= generation) owed = snapshot_locked();
      autosave_scheduled = false;
      closed = true;
    }
    if (owed) (void)write(*owed);
  }
};

// The JSON text of a string.
std::string quoted(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

class StorePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "store"; }

  // Saves that automatic saving still owes are written before the program ends.
  void exit(const AppHandle& app) override {
    std::vector<std::uint32_t> open;
    {
      std::lock_guard lock(registry_->m);
      for (const auto& [file, rid] : registry_->open) open.push_back(rid);
    }
    for (const auto rid : open)
      if (auto store = resource_table(app).get_as<StoreResource>(rid)) store->flush();
  }

  // A value set by the page is kept as the text the page sent.
  std::string_view text_argument(std::string_view command) const override {
    if (command == "set") return "value";
    if (command == "commit") return "set";
    return {};
  }

  bool handle(std::string_view command, Invoke& invoke) override {
    if (command == "load") return load(invoke), true;
    if (command == "get_store") return get_store(invoke), true;
    static const std::map<std::string_view, void (StorePlugin::*)(Invoke&, StoreResource&)>
        on_store = {{"set", &StorePlugin::set},         {"get", &StorePlugin::get},
                    {"has", &StorePlugin::has},         {"delete", &StorePlugin::remove},
                    {"keys", &StorePlugin::keys},       {"values", &StorePlugin::values},
                    {"entries", &StorePlugin::entries}, {"length", &StorePlugin::length},
                    {"clear", &StorePlugin::clear},     {"reset", &StorePlugin::reset},
                    {"reload", &StorePlugin::reload},   {"save", &StorePlugin::save},
                    {"commit", &StorePlugin::commit}};
    if (command == "set_aside") return set_aside(invoke), true;
    if (command == "kept") return kept(invoke), true;
    const auto found = on_store.find(command);
    if (found == on_store.end()) return false;
    auto rid = rid_arg(invoke);
    if (!rid) return invoke.responder->reject(rid.error()), true;
    auto store = resource_table(invoke.app).get_as<StoreResource>(*rid);
    if (!store)
      return invoke.responder->reject(format_text(texts::kInvalidResource, {std::to_string(*rid)})),
             true;
    // The task-side work holds the store itself, so a close meanwhile does no harm.
    current_ = store;
    (this->*found->second)(invoke, *store);
    current_.reset();
    return true;
  }

 private:
  std::shared_ptr<StoreRegistry> registry_ = std::make_shared<StoreRegistry>();
  std::shared_ptr<StoreResource> current_;

  static Result<std::filesystem::path> file_for(const Invoke& invoke, const std::string& path) {
    auto dir = invoke.app.app_data_dir();
    if (!dir) return err(format_text(texts::kNoDataDirectory, {dir.error()}));
    return store_file::resolve(*dir, path);
  }

  void load(Invoke& invoke) {
    auto path = string_arg(invoke, "path");
    if (!path) return invoke.responder->reject(path.error());
    const Json& args = json_args(invoke);
    std::optional<Millis> autosave;
    Entries defaults;
    if (auto o = args.find("options"); o != args.end() && !o->is_null()) {
      if (!o->is_object())
        return invoke.responder->reject(
            invalid_args(invoke, "options", format_text(texts::kWrongType, {"an object"})));
      if (auto a = o->find("autoSave"); a != o->end() && !a->is_null()) {
        if (a->is_boolean()) {
          if (a->get<bool>()) autosave = Millis(0);
        } else if (auto ms = whole_number(*a)) {
          autosave = Millis(*ms);
        } else {
          return invoke.responder->reject(invalid_args(
              invoke, "options", format_text(texts::kWrongType, {"autoSave as a boolean or ms"})));
        }
      }
      if (auto d = o->find("defaults"); d != o->end() && !d->is_null()) {
        if (!d->is_object())
          return invoke.responder->reject(invalid_args(
              invoke, "options", format_text(texts::kWrongType, {"defaults as an object"})));
        defaults = entries_of(*d);
      }
    }
    auto file = file_for(invoke, *path);
    if (!file) return invoke.responder->reject(file.error());
    {
      std::lock_guard lock(registry_->m);
      if (auto it = registry_->open.find(*file); it != registry_->open.end())
        return invoke.responder->resolve(Json(it->second));
    }
    auto store = std::make_shared<StoreResource>();
    store->path = *path;
    store->file = *file;
    store->defaults = std::move(defaults);
    store->autosave = autosave;
    store->registry = registry_;
    store->writer = registry_->writer_for(*file);
    auto* table = &resource_table(invoke.app);
    spawn_for_call(
        invoke.app, invoke.responder,
        [store, table, registry = registry_, responder = invoke.responder] {
          store_file::remove_leftovers(store->file);
          auto contents = store_file::read(store->file);
          if (!contents)
            return responder->reject(
                format_text(texts::kStoreUnreadable, {store->path, contents.error()}));
          store->writer->read_as(*contents ? std::optional((*contents)->stamp) : std::nullopt);
          store->entries = *contents ? entries_of(std::move(**contents)) : store->defaults;
          std::lock_guard lock(registry->m);
          if (auto it = registry->open.find(store->file); it != registry->open.end())
            return responder->resolve(Json(it->second));
          const auto rid = table->add(store);
          registry->open.emplace(store->file, rid);
          responder->resolve(Json(rid));
        });
  }

  // Gives a store file that cannot be read (cut short, not UTF-8, not a JSON object) a new
  // name beside it, "<stem>.damaged-<time><.extension>", so that the store starts afresh
  // while the file is kept as it was. With `unusable` true the caller found values of a file
  // that reads as a store unusable (not what it keeps there): a copy of the file is set aside
  // and the file stays, open or not, for the caller to replace those values. A readable file
  // (otherwise), one that is open, or a missing one is refused; nothing is ever written over.
  // Answers the new file name.
  void set_aside(Invoke& invoke) {
    auto path = string_arg(invoke, "path");
    if (!path) return invoke.responder->reject(path.error());
    const Json& args = json_args(invoke);
    bool unusable = false;
    if (auto u = args.find("unusable"); u != args.end() && !u->is_null()) {
      if (!u->is_boolean())
        return invoke.responder->reject(
            invalid_args(invoke, "unusable", format_text(texts::kWrongType, {"a boolean"})));
      unusable = u->get<bool>();
    }
    auto file = file_for(invoke, *path);
    if (!file) return invoke.responder->reject(file.error());
    if (!unusable) {
      std::lock_guard lock(registry_->m);
      if (registry_->open.count(*file))
        return invoke.responder->reject(format_text(texts::kStoreIsOpen, {*path}));
    }
    spawn_for_call(invoke.app, invoke.responder,
                   [file = *file, path = *path, unusable, writer = registry_->writer_for(*file),
                    responder = invoke.responder] {
                     auto aside = writer->set_aside(file, path, unusable);
                     if (!aside) return responder->reject(aside.error());
                     responder->resolve(Json(aside->filename().string()));
                   });
  }

  // The names of the files beside a store's file that its saves went to when another
  // program had replaced or changed the file ("<stem>.kept-<time><.extension>"), oldest
  // first.
  void kept(Invoke& invoke) {
    auto path = string_arg(invoke, "path");
    if (!path) return invoke.responder->reject(path.error());
    auto file = file_for(invoke, *path);
    if (!file) return invoke.responder->reject(file.error());
    spawn_for_call(invoke.app, invoke.responder, [file = *file, responder = invoke.responder] {
      Json names = Json::array();
      for (auto& name : stores::kept_beside(file)) names.push_back(std::move(name));
      responder->resolve(names);
    });
  }

  void get_store(Invoke& invoke) {
    auto path = string_arg(invoke, "path");
    if (!path) return invoke.responder->reject(path.error());
    auto file = file_for(invoke, *path);
    if (!file) return invoke.responder->resolve(Json(nullptr));
    std::lock_guard lock(registry_->m);
    const auto it = registry_->open.find(*file);
    invoke.responder->resolve(it == registry_->open.end() ? Json(nullptr) : Json(it->second));
  }

  // After every change: counts it and, with automatic saving, schedules a write.
  void changed(Invoke& invoke, StoreResource& store) {
    ++store.generation;
    if (!store.autosave) return;
    auto self = current_;
    if (store.autosave->count() == 0) {
      invoke.app.runtime().spawn(
          [self, snap = store.snapshot_locked()] { (void)self->write(snap, true); });
    } else if (!store.autosave_scheduled) {
      store.autosave_scheduled = true;
      invoke.app.runtime().spawn([self, delay = *store.autosave] {
        sleep_for(delay);
        Snapshot snap;
        {
          std::lock_guard lock(self->m);
          if (self->closed) return;  // the close wrote what was owed
          self->autosave_scheduled = false;
          snap = self->snapshot_locked();
        }
        (void)self->write(snap, true);
      });
    }
  }

  void set(Invoke& invoke, StoreResource& store) {
    auto key = string_arg(invoke, "key");
    if (!key) return invoke.responder->reject(key.error());
    // The value as the page sent it, checked on its way in (a large one is never parsed),
    // or else moved out of the request: a value is never copied here.
    Value value;
    if (auto text = invoke.request.texts.find("value"); text != invoke.request.texts.end()) {
      value = std::make_shared<const StoredValue>(text->second.owner, text->second.text);
    } else {
      Json tree = nullptr;
      if (auto* body = std::get_if<Json>(&invoke.request.body); body && body->is_object())
        if (auto it = body->find("value"); it != body->end()) tree = std::move(*it);
      value = std::make_shared<const StoredValue>(std::move(tree));
    }
    Value replaced;
    {
      std::lock_guard lock(store.m);
      Value& slot = store.entries[*key];
      replaced = std::exchange(slot, std::move(value));
      changed(invoke, store);
    }
    invoke.responder->resolve(Json(nullptr));
    release_later(invoke, std::move(replaced));
  }

  // Freeing a large replaced value (a tree not yet written as text takes as long to free
  // as to build) is not for the main thread.
  static void release_later(Invoke& invoke, Value replaced) {
    if (!replaced || replaced.use_count() > 1) return;
    invoke.app.runtime().spawn([old = std::move(replaced)]() mutable { old.reset(); });
  }

  // Replies built from stored values are put together on the runtime: they can be large.
  // They are JSON text made of the values' own texts, never parsed or formatted again.
  void reply_later(Invoke& invoke, std::function<std::string()> build) {
    spawn_for_call(invoke.app, invoke.responder,
                   [responder = invoke.responder, build = std::move(build)] {
                     const std::string text = build();
                     responder->resolve_json_bytes(Bytes(text.begin(), text.end()));
                   });
  }

  void get(Invoke& invoke, StoreResource& store) {
    auto key = string_arg(invoke, "key");
    if (!key) return invoke.responder->reject(key.error());
    Value value;
    {
      std::lock_guard lock(store.m);
      if (auto it = store.entries.find(*key); it != store.entries.end()) value = it->second;
    }
    if (!value) return invoke.responder->resolve(Json::array({nullptr, false}));
    // The reply is made from the stored text as it is sent, in the form the page parses
    // fastest (compact, ASCII): a transport that takes it in pieces writes out only one
    // piece at a time, and none of it is parsed or formatted again here.
    spawn_for_call(invoke.app, invoke.responder, [value, responder = invoke.responder] {
      responder->resolve_json_pieces(
          std::make_shared<const JsonPieces>("[", value->text(), ",true]", value));
    });
  }

  void has(Invoke& invoke, StoreResource& store) {
    auto key = string_arg(invoke, "key");
    if (!key) return invoke.responder->reject(key.error());
    std::lock_guard lock(store.m);
    invoke.responder->resolve(Json(store.entries.count(*key) > 0));
  }

  void remove(Invoke& invoke, StoreResource& store) {
    auto key = string_arg(invoke, "key");
    if (!key) return invoke.responder->reject(key.error());
    bool existed = false;
    {
      std::lock_guard lock(store.m);
      existed = store.entries.erase(*key) > 0;
      if (existed) changed(invoke, store);
    }
    invoke.responder->resolve(Json(existed));
  }

  void keys(Invoke& invoke, StoreResource& store) {
    Json out = Json::array();
    std::lock_guard lock(store.m);
    for (const auto& [key, value] : store.entries) out.push_back(key);
    invoke.responder->resolve(out);
  }

  Entries entries_now(StoreResource& store) {
    std::lock_guard lock(store.m);
    return store.entries;
  }

  void values(Invoke& invoke, StoreResource& store) {
    reply_later(invoke, [entries = entries_now(store)] {
      std::string out = "[";
      for (const auto& [key, value] : entries) {
        if (out.size() > 1) out.push_back(',');
        const auto text = value->text();
        out.append(text.data(), text.size());
      }
      out.push_back(']');
      return out;
    });
  }

  void entries(Invoke& invoke, StoreResource& store) {
    reply_later(invoke, [entries = entries_now(store)] {
      std::string out = "[";
      for (const auto& [key, value] : entries) {
        if (out.size() > 1) out.push_back(',');
        out.push_back('[');
        out.append(quoted(key));
        out.push_back(',');
        const auto text = value->text();
        out.append(text.data(), text.size());
        out.push_back(']');
      }
      out.push_back(']');
      return out;
    });
  }

  void length(Invoke& invoke, StoreResource& store) {
    std::lock_guard lock(store.m);
    invoke.responder->resolve(Json(store.entries.size()));
  }

  void clear(Invoke& invoke, StoreResource& store) {
    {
      std::lock_guard lock(store.m);
      store.entries.clear();
      changed(invoke, store);
    }
    invoke.responder->resolve(Json(nullptr));
  }

  void reset(Invoke& invoke, StoreResource& store) {
    {
      std::lock_guard lock(store.m);
      store.entries = store.defaults;
      changed(invoke, store);
    }
    invoke.responder->resolve(Json(nullptr));
  }

  void reload(Invoke& invoke, StoreResource&) {
    spawn_for_call(invoke.app, invoke.responder, [self = current_, responder = invoke.responder] {
      auto contents = store_file::read(self->file);
      if (!contents)
        return responder->reject(
            format_text(texts::kStoreUnreadable, {self->path, contents.error()}));
      self->writer->read_as(*contents ? std::optional((*contents)->stamp) : std::nullopt);
      {
        std::lock_guard lock(self->m);
        self->entries = *contents ? entries_of(std::move(**contents)) : self->defaults;
        ++self->generation;
      }
      responder->resolve(Json(nullptr));
    });
  }

  // Several changes made at once and saved in one write of the file, answered once it is on
  // disk: `copy` [[from, to], ...] first (a key that holds nothing copies nothing), then
  // `set` {key: value, ...}, `delete` [key, ...] and `prepend` [{key, list, value}, ...]
  // (value put first into the array member `list` of the object under key). Only what
  // changed crosses the bridge: a value copied inside the store, or one more element of a
  // list, is never sent whole. Automatic saving is not started by it: no half-made state
  // reaches the disk.
  void commit(Invoke& invoke, StoreResource& store) {
    const Json& args = json_args(invoke);
    const auto bad = [&](std::string_view member, std::string_view what) {
      invoke.responder->reject(
          invalid_args(invoke, member, format_text(texts::kWrongType, {what})));
    };
    const auto member = [&](std::string_view name) -> const Json* {
      auto it = args.find(std::string(name));
      return it == args.end() || it->is_null() ? nullptr : &*it;
    };
    std::vector<std::pair<std::string, std::string>> copies;
    if (const Json* c = member("copy")) {
      if (!c->is_array()) return bad("copy", "a list of [from, to] keys");
      for (const auto& pair : *c) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
          return bad("copy", "a list of [from, to] keys");
        copies.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
    std::vector<std::pair<std::string, Value>> sets;
    if (auto text = invoke.request.texts.find("set"); text != invoke.request.texts.end()) {
      auto members = json_text::object_members(text->second.text);
      if (!members) return bad("set", "an object of keys and values");
      for (auto& [key, value] : *members)
        sets.emplace_back(std::move(key),
                          std::make_shared<const StoredValue>(text->second.owner, value));
    } else if (const Json* set = member("set")) {
      if (!set->is_object()) return bad("set", "an object of keys and values");
      for (auto it = set->begin(); it != set->end(); ++it)
        sets.emplace_back(it.key(), std::make_shared<const StoredValue>(it.value()));
    }
    std::vector<std::string> deletes;
    if (const Json* d = member("delete")) {
      if (!d->is_array()) return bad("delete", "a list of keys");
      for (const auto& key : *d) {
        if (!key.is_string()) return bad("delete", "a list of keys");
        deletes.push_back(key.get<std::string>());
      }
    }
    struct Prepend {
      std::string key, list;
      Json value;
    };
    std::vector<Prepend> prepends;
    if (const Json* p = member("prepend")) {
      if (!p->is_array()) return bad("prepend", "a list of {key, list, value}");
      for (const auto& item : *p) {
        if (!item.is_object() || !item.contains("key") || !item["key"].is_string() ||
            !item.contains("list") || !item["list"].is_string() || !item.contains("value"))
          return bad("prepend", "a list of {key, list, value}");
        prepends.push_back({item["key"], item["list"], item["value"]});
      }
    }

    Snapshot snap;
    struct Grown {
      std::string key, list;
      Value value;
    };
    std::vector<Grown> grown;  // values that take one more element
    Entries replaced;
    // What the commit changed, key by key, before and after (absent: no value), so that a
    // refused commit can be taken back.
    Entries before, after;
    {
      std::lock_guard lock(store.m);
      // Made on a copy of the entries (a few pointers), so that a refused commit changes
      // nothing.
      Entries next = store.entries;
      for (const auto& [from, to] : copies)
        if (auto it = store.entries.find(from); it != store.entries.end()) next[to] = it->second;
      for (auto& [key, value] : sets) next[key] = value;
      for (const auto& key : deletes) next.erase(key);
      for (auto& p : prepends) {
        auto it = next.find(p.key);
        if (it == next.end())
          return invoke.responder->reject(
              format_text(texts::kNoListToPrepend, {store.path, p.key, p.list}));
        auto value = std::make_shared<const StoredValue>(it->second, p.list, std::move(p.value));
        grown.push_back({p.key, p.list, value});
        it->second = std::move(value);
      }
      if (!grown.empty()) {
        const auto note = [&](const std::string& key) {
          if (auto it = store.entries.find(key); it != store.entries.end())
            before[key] = it->second;
          if (auto it = next.find(key); it != next.end())
            after[key] = it->second;
          else
            after[key] = nullptr;
          before.try_emplace(key, nullptr);
        };
        for (const auto& [from, to] : copies) note(to);
        for (const auto& [key, value] : sets) note(key);
        for (const auto& key : deletes) note(key);
        for (const auto& g : grown) note(g.key);
      }
      replaced = std::exchange(store.entries, std::move(next));
      ++store.generation;
      snap = store.snapshot_locked();
    }
    for (auto& [key, old] : replaced) release_later(invoke, std::move(old));
    spawn_for_call(
        invoke.app, invoke.responder,
        [self = current_, snap = std::move(snap), grown = std::move(grown),
         before = std::move(before), after = std::move(after), responder = invoke.responder] {
          // Whether each list to grow is there is found out (off the main thread: it can
          // mean searching a large value) before anything is written.
          for (const auto& g : grown)
            if (g.value->missing_list()) {
              self->take_back(before, after);
              return responder->reject(
                  format_text(texts::kNoListToPrepend, {self->path, g.key, g.list}));
            }
          if (auto s = self->write(snap); !s) return responder->reject(s.error());
          responder->resolve(Json(nullptr));
        });
  }

  void save(Invoke& invoke, StoreResource& store) {
    Snapshot snap;
    {
      std::lock_guard lock(store.m);
      snap = store.snapshot_locked();
    }
    spawn_for_call(invoke.app, invoke.responder,
                   [self = current_, snap = std::move(snap), responder = invoke.responder] {
                     if (auto s = self->write(snap); !s) return responder->reject(s.error());
                     responder->resolve(Json(nullptr));
                   });
  }
};

}  // namespace

std::unique_ptr<Plugin> store() { return std::make_unique<StorePlugin>(); }

}  // namespace wexel::plugins
