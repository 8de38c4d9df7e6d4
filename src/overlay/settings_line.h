// The settings data line: message building and the check byte, reachable for tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kxvideo/text.h"

namespace kxv::overlay {

// CRC-8, polynomial 0x2F (most significant bit first), no final exclusive-or, kept as a
// 65,536-entry table indexed by register x 256 + byte.
const std::array<uint8_t, 65536> &crc8Table();
uint8_t crc8(const uint8_t *bytes, size_t count, uint8_t initial = 0xFF);

enum class ChangeType : uint32_t { None = 0, Extended = 1, Main = 2 };

// The bytes that are sent for a message family (bits 24-27 of the call flags) and change type.
std::vector<uint8_t> buildSettingsMessage(const VefxiRecord &record, uint32_t family, ChangeType change);

// Forgets the last-sent settings (the state a fresh process starts with).
void resetSettingsLineState();

} // namespace kxv::overlay
