// What korvo-rules knows of korvo-open, the program that opens a file with
// the application that the desktop chose for a type: which rules run it,
// for which type, and what it would open.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a rule's command asks of korvo-open.
struct open_ask {
    bool opener = false;  // the program's base name is korvo-open
    std::string type;     // the word after the program's; "" for none
    bool type_ok = false; // korvo-open takes it for a MIME type
};

// What the words that korvo runs (act_argv's) ask of korvo-open; nothing
// when their program is another.
open_ask open_asked(const std::vector<std::string> &words);

// The same for a rule's command, split into words as korvo splits it, with
// "%f" and "%d" as they stand.
open_ask act_opens(std::string_view act);

// The command of a rule that opens its files through korvo-open as files
// of `type`: "korvo-open TYPE %f".
std::string open_act(std::string_view type);

// Whether open_act(type) gives korvo-open the very type `type`, of a form
// that it takes: a name that it would refuse, or one that would split the
// command or end the rule line, gives false.
bool open_takes(std::string_view type);

// What korvo-open, run as `prog`, says it would open `file` as, given
// `type`, and with what, without opening anything: "as image/svg+xml with:
// Image Viewer (org.gnome.eog.desktop)", or "with: nothing: " and why.
std::string open_query(const std::string &prog, const std::string &type,
                       const std::string &file);
