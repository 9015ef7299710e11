#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "collect/list_source.h"

namespace tidewell::cli {

// A list file read as the run goes, a line at a time: what ListTextFromFile and ShardOfList make
// of the whole file's bytes, without the whole file in memory. Opening reads the file once
// through (to count its members and to learn whether it is UTF-8); every reader reads it again.
class ListFile : public collect::ListSource {
  public:
    // The file (local text path) and this copy's share of it (see ShardOfList; 0/0 for the
    // whole list); null when the file cannot be read.
    static std::unique_ptr<ListFile> Open(const std::string& path, int shard, int shards);

    int Count() override { return count_; }
    std::int64_t TextSize() override { return textSize_; }
    bool EndsWithLineBreak() override { return endsWithBreak_; }
    std::unique_ptr<collect::ListReader> Read() override;

  private:
    ListFile(std::string path, int shard, int shards)
        : path_(std::move(path)), shard_(shard), shards_(shards) {}

    std::string path_;
    int shard_ = 0;
    int shards_ = 0;
    bool utf8_ = true;
    int count_ = 0;
    std::int64_t textSize_ = 0;
    bool endsWithBreak_ = false;
};

}  // namespace tidewell::cli
