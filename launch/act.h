// The action of the matching rule: read back from the rule file, made into
// an argument vector and run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The action text at `pos` of the rule file: the line from there as korvo
// reads a line's text (line_text), 0x1A ending it. Empty when `pos` holds
// nothing.
std::string read_act(std::FILE *dat, std::int32_t pos);

// The argument vector that korvo runs for an action text: its words at
// single spaces, up to the first empty word, each with "%f" replaced by the
// target's name and "%d" by `arg2` (left as it stands when absent). An
// empty program name gives no words. The name, as typed in `name`, is put
// in as "./" and the name where it could be taken for something else: in
// the program word when it has no directory part (it would be looked for
// along PATH), in any word when it starts with "-" (an option). `name` and
// `arg2` each stay inside their word whatever they hold.
std::vector<std::string> act_argv(std::string_view act, std::string_view name,
                                  std::optional<std::string_view> arg2);

// Whether the action needs korvo's second argument: it holds "%d".
bool needs_arg2(std::string_view act);

// Runs the action text `act` for the target `name`, with `arg2` for "%d",
// and gives the status of the run. Warns "Need a second argument" when the
// action needs one and `arg2` is absent.
int run_act(std::string_view act, std::string_view name,
            std::optional<std::string_view> arg2);
