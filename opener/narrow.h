// The type that korvo-open opens a file as: the caller's type, narrowed by
// what the desktop's database finds in the file's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The type to open a file that begins with `head` as, given `type`: the
// type that the database finds in the bytes alone when it is `type` or a
// kind of it, else `type` itself. A find that only a weak test gives is
// not taken: a kind of text for bytes that are not text (random bytes
// that open with "%" are MATLAB source to the database).
std::string narrow_type(const std::string &type,
                        std::span<const std::uint8_t> head);

// The type of program or launcher that `type` is a kind of, or "" when it
// is none: a file found to be one is never opened by its content alone,
// since opening it would run it.
std::string_view prog_type(const std::string &type);

// The first bytes of `file`, as many as the database looks at; none when
// it cannot be read (or is no regular file: a pipe is never waited on).
std::vector<std::uint8_t> file_head(const std::string &file);
