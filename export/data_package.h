#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/result.h"
#include "export/export_rows.h"
#include "export/export_writers.h"

// An export as a Frictionless Data Package: a folder with the rows as CSV (UTF-8, no byte
// order mark) and/or JSON Lines, runs.json with the manifest of every run the rows come from,
// and datapackage.json that names each file with its format, encoding, size and SHA-256 and
// describes every column (name, type, a line in English and Chinese): the codebook.
namespace tidewell::exporting {

inline constexpr std::string_view kPackageCsvFile = "comments.csv";
inline constexpr std::string_view kPackageJsonLinesFile = "comments.jsonl";
inline constexpr std::string_view kPackageRunsFile = "runs.json";
inline constexpr std::string_view kPackageDescriptorFile = "datapackage.json";

struct PackageContent {
    bool csv = true;
    bool jsonLines = true;
};

// Hands every row to the writers of the package's data files and counts them per run and
// thread for the manifest. Each file is written through a temporary one beside it;
// datapackage.json comes last, so a folder with it holds a whole package.
class DataPackage : public RowSink {
  public:
    // folder: UTF-8, made when missing. Its files of those names are replaced.
    DataPackage(std::string folder, PackageContent content);

    // Before the rows of an archive: the runs whose rows follow, for the manifest, which names
    // the archive by archiveName (UTF-8).
    archive::Status AddArchive(const std::string& archiveName, archive::Archive& archive,
                               const std::vector<archive::RunId>& runs);

    bool Add(const ExportRow& row) override;
    void PageRead(archive::RunId run, int listPosition, int page) override;

    // Writes the data files, runs.json and datapackage.json; false when anything failed.
    bool Finish();
    // Why the last call failed (one line, UTF-8).
    const std::string& Problem() const { return problem_; }
    // The file names a package of that content writes in its folder.
    static std::vector<std::string> FileNames(PackageContent content);

  private:
    struct ThreadCounts {
        std::set<int> pages;
        std::int64_t rows = 0;
    };
    struct ArchivedRun {
        std::string archiveName;
        archive::RunRecord run;
        std::vector<archive::AddressRecord> addresses;
        std::map<int, ThreadCounts> threads;  // by list position
    };

    ArchivedRun* runOf(archive::RunId run);
    bool writeManifest();
    bool writeDescriptor(const std::vector<ExportColumn>& columns);

    std::string folder_;
    PackageContent content_;
    std::unique_ptr<ExportWriter> csv_;
    std::unique_ptr<ExportWriter> jsonLines_;
    std::vector<ArchivedRun> runs_;
    // The runs of the archive being read, by id: indexes into runs_.
    std::map<archive::RunId, size_t> current_;
    std::string problem_;
};

}  // namespace tidewell::exporting
