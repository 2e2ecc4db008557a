// UTF-8 for the platform layer's wide texts (device names, URIs) and back.
#pragma once

#include <string>

std::string Utf8FromWide(const std::wstring& wide);
// Bytes that are no UTF-8 become U+FFFD each.
std::wstring WideFromUtf8(const std::string& text);
