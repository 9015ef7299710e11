#pragma once

#include <cstdint>
#include <span>

namespace tidewell::archive::detail {

// "TWAR" in the file's header, so that a SQLite file of another program is told apart.
inline constexpr std::int32_t kApplicationId = 0x54574152;

// From this version on a run's address list is a row of run_lists rather than a column of runs.
inline constexpr int kRunListsVersion = 6;

// One step from version - 1 to version; version 1 creates the tables from nothing.
struct Migration {
    int version;
    const char* sql;
};

// Every step in order; the last one's version is the schema version this program writes.
std::span<const Migration> Migrations();
int CurrentSchemaVersion();

}  // namespace tidewell::archive::detail
