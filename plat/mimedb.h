// What the desktop's database of MIME types says of a type and of a file's
// bytes: the type that the bytes alone show, which types are kinds of which,
// and the name a user reads for a type.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// How many of a file's first bytes mime_guess looks at: the farthest test
// of the database (18,729 bytes in shared-mime-info 2.2, a DTS-HD header;
// an ISO 9660 volume's name stands at 32,769) and room beyond it.
constexpr std::size_t mime_head_len = std::size_t{64} * 1024;

// The type that the database finds in `head`, a file's first bytes, with no
// name to go by; "" when it finds none it is sure of (the bytes are of no
// type it knows). Where the system keeps no database of kinds (Windows),
// only the types of its own sniffer are found.
std::string mime_guess(std::span<const std::uint8_t> head);

// Whether a file of type `sub` is one of `kind` too: the same type, an alias of
// it, or a type that the database makes a kind of it, at any depth
// (image/svg+xml of application/xml; every type but inode/* of
// application/octet-stream). Where the system keeps no kinds, only the
// same type and application/octet-stream.
bool mime_is_a(const std::string &sub, const std::string &kind);

// The database's description of `type`, for a user ("plain text
// document"); the type itself where the database has none.
std::string mime_desc(const std::string &type);
