// UTF-8 inside the programs, UTF-16 at the Windows interfaces. A Windows name may hold a lone
// surrogate; it survives the trip as its three-byte form (WTF-8), so every name round-trips.
#pragma once

#include <string>
#include <string_view>

namespace yphost {

// UTF-16 (or lone surrogates) to UTF-8.
std::string utf8FromUtf16(std::u16string_view text);

// UTF-8 (three-byte surrogates included) to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::u16string utf16FromUtf8(std::string_view text);

// Text as strict UTF-8, for readers that take nothing else (a web page): every byte that starts no valid
// sequence, and each byte of an encoded surrogate, becomes U+FFFD.
std::string validUtf8(std::string_view text);

// Where `text` can be cut without splitting a UTF-8 sequence: its size, or the start of an unfinished
// sequence at its end.
size_t completeUtf8Prefix(std::string_view text);

}  // namespace yphost
