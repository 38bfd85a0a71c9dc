#pragma once

#include <string>
#include <string_view>

/// Standard Base64 (RFC 4648 alphabet) with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);

/// Lenient decode: line feeds, carriage returns, spaces and "=" are skipped
/// wherever they stand; any other character outside the alphabet fails the
/// whole text (false). Leftover bits (fewer than 8) are dropped.
bool decodeBase64(std::string_view text, std::string& bytes);
