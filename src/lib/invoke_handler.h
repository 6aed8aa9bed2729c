// The command dispatcher: matches a page call to one of the program's own commands,
// decodes its arguments and runs its body inline or as a runtime task.
#pragma once

#include <array>
#include <span>
#include <variant>

#include "lib/command_table.h"
#include "wexel/app.h"

namespace orvik_lib {

// A successful call that is left without an answer (the application is restarting).
struct NoAnswer {};

using Reply = std::variant<wexel::Result<wexel::OrderedJson>, wexel::Result<wexel::Json>,
                           wexel::Result<wexel::Bytes>, NoAnswer>;

using CommandBody = Reply (*)(const wexel::AppHandle& app, const DecodedArgs& args);
using CommandBodies = std::array<CommandBody, kCommandCount>;

// The bodies of the program's commands, row by row of kCommandSpecs.
const CommandBodies& command_bodies();

// Sends a body's result: success as compact JSON (raw bytes unchanged), failure as its text.
void answer(wexel::Responder& responder, Reply reply);

// Called by the shell on the main thread. Returns false, leaving the call unanswered,
// when the name matches no command; otherwise the call is answered exactly once
// (inline, or later by its task), except a successful update install.
bool invoke_handler(wexel::Invoke& invoke);

// The same over other bodies (tests).
bool dispatch(wexel::Invoke& invoke, const CommandBodies& bodies);

}  // namespace orvik_lib
