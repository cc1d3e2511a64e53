// The English comment of a type in the MIME database's own XML.
#pragma once

#include <string>
#include <string_view>

// The text of the first <comment> without attributes (the one with no
// xml:lang) inside the <mime-type> element of `type` in the XML text `xml`,
// its entities decoded and its white space made single spaces; "" when
// there is none. Reads only that element: a per-type file of the database
// and a package file of many types alike.
std::string xml_comment(std::string_view xml, std::string_view type);
