/*
 * Turns the steps of an install into JSON messages. The reporter keeps the running state, a byte
 * total and whether the start was announced, and passes each step as a variant to its callback;
 * to_json then maps a variant to the object the page reads. Nothing resets the state, so each
 * install needs its own reporter.
 */
#include "app_update/install_progress.h"

namespace orvik_lib::app_update {

namespace {

wexel::OrderedJson length_json(const std::optional<std::uint64_t>& length) {
  return length ? wexel::OrderedJson(*length) : wexel::OrderedJson(nullptr);
}

// Merges several lambdas into one visitor; a variant alternative that no lambda accepts fails to
// compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

wexel::OrderedJson to_json(const UpdateInstallProgress& message) {
  wexel::OrderedJson out = wexel::OrderedJson::object();
  std::visit(Overloaded{
                 [&](const InstallStarted& m) {
                   out["event"] = "started";
                   out["contentLength"] = length_json(m.content_length);
                 },
                 [&](const InstallProgressed& m) {
                   out["event"] = "progress";
                   out["downloaded"] = m.downloaded;
                   out["contentLength"] = length_json(m.content_length);
                 },
                 [&](const InstallFinished&) { out["event"] = "finished"; },
             },
             message);
  return out;
}

std::string serialize_update_install_progress(const UpdateInstallProgress& message) {
  return to_json(message).dump();
}

void InstallProgressReporter::on_chunk(std::size_t length,
                                       std::optional<std::uint64_t> content_length) {
  if (!started_) {
    started_ = true;
    send_(InstallStarted{content_length});
  }
  // Messages carry the running total, not the piece's size: pieces of 100 and 50 bytes report 100,
  // then 150.
  downloaded_ += length;
  send_(InstallProgressed{downloaded_, content_length});
}

// An empty body with no chunk gives "finished" without a "started" before it.
void InstallProgressReporter::on_finish() { send_(InstallFinished{}); }

}  // namespace orvik_lib::app_update
