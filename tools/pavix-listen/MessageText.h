#pragma once
// One line of text for one message from the broadcaster.
#include <cstdint>
#include <string>

std::string MessageText(const std::uint8_t* message, std::uint32_t length);
