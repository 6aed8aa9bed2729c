// The store plug-in: key-value stores kept in JSON files under the data directory. Values
// are immutable once stored, so a save takes a cheap snapshot on the main thread and does
// the formatting and the disk work on the runtime.
//
// Each value is kept as JSON text, which a `get` hands to the page: a value read from the
// file stays the piece of the file's text it was (the file is read once and never parsed
// into a tree: a data file can hold hundreds of megabytes), and a value the page sets is
// written out as text once, when first needed, off the main thread. A save writes each
// value as the file lays it out, and lays it out only once: a value read from a file that
// the store wrote is laid out already, a value copied to another key is the same value, and
// a list that takes one more element keeps the rest of its value's text where it is. Saving
// a large file again thus costs about what writing its bytes costs.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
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
#include "wexel/text.h"

namespace wexel::plugins {

namespace {

class StoredValue;
using Value = std::shared_ptr<const StoredValue>;

// A text in pieces, each a view into memory that `owners` keep.
struct Pieces {
  std::vector<std::string_view> views;
  std::vector<std::shared_ptr<const void>> owners;
};

class StoredValue {
 public:
  // A piece of a text that the value shares with the other values read with it.
  StoredValue(std::shared_ptr<const void> source, std::string_view text)
      : source_(std::move(source)), text_(text), as_text_(true) {}
  explicit StoredValue(Json value) : json_(std::move(value)) {}
  // `base` (an object) with `element` put first into its array member `list`. Made when
  // first needed, off the main thread, and kept in pieces: the base's text is not copied.
  StoredValue(Value base, std::string list, Json element)
      : json_(std::move(element)), base_(std::move(base)), list_(std::move(list)) {}

  // The value as valid JSON text (any thread).
  std::string_view text() const {
    std::call_once(once_, [this] {
      if (grown_) return join(laid_out());
      if (as_text_) return;
      auto own =
          std::make_shared<std::string>(json_.dump(-1, ' ', false, Json::error_handler_t::replace));
      Json().swap(json_);  // the tree is not needed any more
      text_ = *own;
      source_ = std::move(own);
    });
    return text_;
  }

  // The value as a store file holds it (see store_file::write_members), any thread. Laid
  // out once: a value read from a file that the store wrote is already, a value copied
  // from one key to another is laid out once for both, and one made by putting an element
  // into a list is its base's layout with the element's between.
  const Pieces& laid_out() const {
    std::call_once(laid_out_once_, [this] {
      if (grown_) return grow();
      const auto text = this->text();
      if (json_text::is_pretty(text, store_file::kMemberDepth)) {
        laid_out_ = {{text}, {source_}};
        return;
      }
      auto own = std::make_shared<store_file::TextBuffer>(
          json_text::pretty_size(text, store_file::kMemberDepth));
      json_text::write_pretty(text, store_file::kMemberDepth, own->data());
      laid_out_ = {{own->text()}, {own}};
    });
    return laid_out_;
  }

  // Whether a value made to hold one more element had no array to put it into.
  bool missing_list() const {
    (void)laid_out();
    return missing_list_;
  }

  // Where the elements of the array member `list` begin in laid_out(), when this value was
  // made by putting an element into it (no search of the text needed).
  std::optional<std::size_t> list_start(std::string_view list) const {
    if (!grown_ || list != list_ || missing_list()) return std::nullopt;
    return list_at_;
  }

 private:
  mutable std::once_flag once_;
  mutable std::shared_ptr<const void> source_;
  mutable std::string_view text_;
  mutable Json json_;
  const bool as_text_ = false;
  mutable std::once_flag laid_out_once_;
  mutable Pieces laid_out_;
  mutable Value base_;
  const bool grown_ = static_cast<bool>(base_);  // made from a base and an element
  std::string list_;
  mutable std::size_t list_at_ = 0;
  mutable bool missing_list_ = false;

  // text_ as `pieces` joined (once, from text).
  void join(const Pieces& pieces) const {
    if (pieces.views.size() == 1) {
      text_ = pieces.views.front();  // kept by laid_out_
      return;
    }
    std::size_t size = 0;
    for (const auto v : pieces.views) size += v.size();
    auto own = std::make_shared<store_file::TextBuffer>(size);
    char* to = own->data();
    for (const auto v : pieces.views) to = std::copy(v.begin(), v.end(), to);
    text_ = own->text();
    source_ = std::move(own);
  }

  // laid_out_: the base's layout with the element put first into the list (once).
  void grow() const {
    const Pieces* base = &base_->laid_out();
    auto at = base_->list_start(list_);
    Pieces whole;  // the base in one piece, to be searched
    if (!at) {
      if (base->views.size() == 1) {
        at = json_text::array_member_start(base->views.front(), list_);
      } else {
        whole = {{base_->text()}, {base_}};
        at = json_text::array_member_start(whole.views.front(), list_);
        base = &whole;
      }
    }
    if (!at) {
      // Nothing to put it into: the value stays as it was, and says so.
      missing_list_ = true;
      laid_out_ = *base;
      base_.reset();
      return;
    }
    // The list is a member of the value's object: its elements are two levels further in.
    constexpr int kElementDepth = store_file::kMemberDepth + 2;
    const auto indent = [](std::string& out, int depth) {
      out.push_back('\n');
      out.append(static_cast<std::size_t>(depth) * 2, ' ');
    };
    laid_out_.owners = base->owners;
    std::size_t offset = 0;
    for (const auto v : base->views) {
      if (offset <= *at && *at < offset + v.size()) {
        const auto cut = *at - offset;
        if (cut > 0) laid_out_.views.push_back(v.substr(0, cut));
        auto element = std::make_shared<std::string>();
        indent(*element, kElementDepth);
        json_text::append_pretty(json_.dump(-1, ' ', false, Json::error_handler_t::replace),
                                 kElementDepth, *element);
        if (v[cut] == ']')  // the list was empty
          indent(*element, kElementDepth - 1);
        else
          element->push_back(',');
        laid_out_.views.push_back(*element);
        laid_out_.owners.push_back(std::move(element));
        laid_out_.views.push_back(v.substr(cut));
      } else {
        laid_out_.views.push_back(v);
      }
      offset += v.size();
    }
    Json().swap(json_);
    list_at_ = *at;
    base_.reset();
  }
};
using Entries = std::map<std::string, Value>;

struct Snapshot {
  std::uint64_t generation = 0;
  std::uint64_t ticket = 0;  // its place among every write of the same file
  Entries entries;
};

// One per store file, shared by every store object of that file (a store closed and
// loaded again is a new object): writes of the file are ordered by the moment their
// snapshot was taken, so an older snapshot never lands over a newer one on disk.
struct FileWriter {
  std::atomic<std::uint64_t> next_ticket{1};
  std::mutex m;                       // held while the file is written; guards the rest
  std::uint64_t written_through = 0;  // ticket of the newest snapshot on disk
  // The file as this program last read or wrote it (nothing: there was none). A file that
  // another program replaced or changed since then is not written over.
  std::optional<store_file::Stamp> known;
  // Where this program's contents go instead, once that happened.
  std::filesystem::path kept;

  void read_as(std::optional<store_file::Stamp> stamp) {
    std::lock_guard lock(m);
    known = stamp;
    kept.clear();
  }
};

// "<stem>.<label>-<time><.extension>" beside `file`, a name no file has yet.
std::filesystem::path name_beside(const std::filesystem::path& file, std::string_view label) {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int n = 1;; ++n) {
    auto name = file.stem().string() + "." + std::string(label) + "-" + stamp +
                (n > 1 ? "-" + std::to_string(n) : "") + file.extension().string();
    auto candidate = file.parent_path() / name;
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) return candidate;
  }
}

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

  Snapshot snapshot_locked() const { return {generation, writer->next_ticket++, entries}; }

  // Writes `snap` unless a newer snapshot is already on disk. An automatic write also
  // gives way to any newer snapshot, whose write is on its way: a page that sets three
  // keys of a large file and saves it has the file written once, not four times.
  //
  // A file that another program replaced or changed since this one read or wrote it, and
  // that holds a store (not one cut short or spoilt, which holds nothing to keep), is left as
  // it is: the snapshot goes to a file of its own beside it, and the write fails.
  Status write(const Snapshot& snap, bool automatic = false) {
    std::lock_guard lock(writer->m);
    if (writer->written_through > snap.ticket) return {};
    if (automatic && snap.ticket + 1 < writer->next_ticket.load()) return {};
    std::vector<store_file::LaidOutMember> members;
    members.reserve(snap.entries.size());
    for (const auto& [key, value] : snap.entries) members.push_back({key, value->laid_out().views});
    if (!writer->kept.empty() || changed_elsewhere()) {
      if (writer->kept.empty()) writer->kept = name_beside(file, "kept");
      if (auto s = store_file::write_members(writer->kept, members); !s)
        return err(format_text(texts::kStoreSaveFailed, {path, s.error()}));
      return err(
          format_text(texts::kStoreChangedElsewhere, {path, writer->kept.filename().string()}));
    }
    auto written = store_file::write_members(file, members);
    if (!written) return err(format_text(texts::kStoreSaveFailed, {path, written.error()}));
    writer->known = *written;
    writer->written_through = snap.ticket;
    std::lock_guard store_lock(m);
    saved_generation = std::max(saved_generation, snap.generation + 1);
    return {};
  }

  // Whether the file is no longer the one this program read or wrote, and holds a store.
  bool changed_elsewhere() const {
    const auto now = store_file::stamp_of(file);
    if (!now || now == writer->known) return false;
    const auto other = store_file::read(file);
    return other && other->has_value();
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

Entries entries_of(const Json& object) {
  Entries out;
  for (auto it = object.begin(); it != object.end(); ++it)
    out.emplace(it.key(), std::make_shared<const StoredValue>(it.value()));
  return out;
}

// The entries of a file's contents; a key written twice keeps its later value.
Entries entries_of(store_file::Contents contents) {
  Entries out;
  for (auto& [key, text] : contents.members)
    out[std::move(key)] = std::make_shared<const StoredValue>(contents.text, text);
  return out;
}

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
  // while the file is kept as it was. A file that reads as a store, one that is open, or a
  // missing one is refused; nothing is ever written over. Answers the new file name.
  void set_aside(Invoke& invoke) {
    auto path = string_arg(invoke, "path");
    if (!path) return invoke.responder->reject(path.error());
    auto file = file_for(invoke, *path);
    if (!file) return invoke.responder->reject(file.error());
    {
      std::lock_guard lock(registry_->m);
      if (registry_->open.count(*file))
        return invoke.responder->reject(format_text(texts::kStoreIsOpen, {*path}));
    }
    spawn_for_call(
        invoke.app, invoke.responder,
        [file = *file, path = *path, writer = registry_->writer_for(*file),
         responder = invoke.responder] {
          // Held so that no save of the file goes on meanwhile.
          std::lock_guard lock(writer->m);
          const auto before = store_file::stamp_of(file);
          if (!before) return responder->reject(format_text(texts::kStoreMissing, {path}));
          if (store_file::read(file))
            return responder->reject(format_text(texts::kStoreNotUnreadable, {path}));
          for (;;) {
            const auto aside = name_beside(file, "damaged");
            if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) !=
                0) {
              if (errno == EEXIST) continue;  // taken meanwhile: the next free name
              return responder->reject(
                  format_text(texts::kStoreSetAsideFailed, {path, std::strerror(errno)}));
            }
            // A file put in its place between the check and the rename goes back.
            const auto moved = store_file::stamp_of(aside);
            if (!moved || moved->device != before->device || moved->inode != before->inode) {
              ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
              return responder->reject(format_text(
                  texts::kStoreSetAsideFailed, {path, std::string(texts::kStoreChangedMeanwhile)}));
            }
            if (const int dir =
                    ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                dir >= 0) {
              ::fsync(dir);
              ::close(dir);
            }
            writer->known.reset();
            writer->kept.clear();
            return responder->resolve(Json(aside.filename().string()));
          }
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
      replaced = std::exchange(store.entries, std::move(next));
      ++store.generation;
      snap = store.snapshot_locked();
    }
    for (auto& [key, old] : replaced) release_later(invoke, std::move(old));
    spawn_for_call(invoke.app, invoke.responder,
                   [self = current_, snap = std::move(snap), grown = std::move(grown),
                    responder = invoke.responder] {
                     if (auto s = self->write(snap); !s) return responder->reject(s.error());
                     for (const auto& g : grown)
                       if (g.value->missing_list())
                         return responder->reject(
                             format_text(texts::kNoListToPrepend, {self->path, g.key, g.list}));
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
