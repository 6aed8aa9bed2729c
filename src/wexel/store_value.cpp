#include "wexel/store_value.h"

#include <algorithm>

#include "wexel/json_text.h"
#include "wexel/plugin_store.h"

namespace wexel::plugins::stores {

std::string_view StoredValue::text() const {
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

const Pieces& StoredValue::laid_out() const {
  std::call_once(laid_out_once_, [this] {
    if (grown_) return grow();
    const auto text = this->text();
    // The check's reading of a file copy stays mapped: the save that asked reads it next.
    const bool pretty = json_text::is_pretty(text, store_file::kMemberDepth);
    if (pretty) {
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

bool StoredValue::missing_list() const {
  (void)laid_out();
  return missing_list_;
}

std::optional<std::size_t> StoredValue::list_start(std::string_view list) const {
  if (!grown_ || list != list_ || missing_list()) return std::nullopt;
  return list_at_;
}

// text_ as `pieces` joined (once, from text).
void StoredValue::join(const Pieces& pieces) const {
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
void StoredValue::grow() const {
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

Entries entries_of(const Json& object) {
  Entries out;
  for (auto it = object.begin(); it != object.end(); ++it)
    out.emplace(it.key(), std::make_shared<const StoredValue>(it.value()));
  return out;
}

Entries entries_of(store_file::Contents contents) {
  Entries out;
  for (auto& [key, text] : contents.members)
    out[std::move(key)] = std::make_shared<const StoredValue>(contents.text, text);
  return out;
}

}  // namespace wexel::plugins::stores
