// The report files: checked before any case runs, and each written whole or not at all.
#include <cstdio>
#include <new>
#include <vector>

#include "arguments.h"
#include "file_replace.h"
#include "process.h"
#include "reports.h"
#include "whole_file.h"

namespace grade {

namespace {

// One report asked for: its option, its file and how it is made.
struct ReportFile {
  const char* option;
  const std::string& path;
  std::string (*make)(const Report&);
};

std::vector<ReportFile> asked(const GradeOptions& options) {
  std::vector<ReportFile> files;
  const ReportFile all[] = {{"--json", options.json, json_report},
                            {"--junit", options.junit, junit_report},
                            {"--html", options.html, html_report}};
  for (const ReportFile& file : all) {
    if (!file.path.empty()) files.push_back(file);
  }
  return files;
}

// Writes bytes to path whole: "" once it is in place, else why not.
std::string written(const std::string& path, const std::string& bytes) {
  stream::WholeFile file;
  if (!file.open(path)) return "cannot open it for writing: " + file.error();
  if (file.write(bytes) && file.close()) return "";
  return (file.failed_step() == stream::WholeFile::Step::kMove ? "cannot put it in place: "
                                                               : "cannot write it whole: ") +
         file.error() + (file.beside() ? " (the file there is left as it was)" : "");
}

}  // namespace

bool check_report_files(const GradeOptions& options, std::string& error) {
  const std::vector<ReportFile> files = asked(options);
  for (std::size_t i = 0; i < files.size(); ++i) {
    for (std::size_t j = i + 1; j < files.size(); ++j) {
      if (!same_file(files[i].path, files[j].path)) continue;
      error = std::string(files[i].option) + " and " + files[j].option + " name the same file " +
              cli::quoted(files[j].path) + ": give each report a file of its own";
      return false;
    }
  }
  for (const ReportFile& f : files) {
    // A device or a pipe is written where it is, and is there already.
    if (!stream::replaceable(f.path)) continue;
    stream::WholeFile file;
    if (!file.open(f.path)) {
      error = std::string(f.option) + " " + cli::quoted(f.path) +
              ": no report can be written there: " + file.error();
      return false;
    }
    file.discard();
  }
  return true;
}

bool write_reports(const Report& report) {
  bool all = true;
  for (const ReportFile& f : asked(*report.options)) {
    std::string why;
    try {
      why = written(f.path, f.make(report));
    } catch (const std::bad_alloc&) {
      why = "no memory to make it";
    }
    if (why.empty()) continue;
    std::fprintf(stderr, "joint_grade: %s: %s\n", cli::escaped(f.path).c_str(), why.c_str());
    all = false;
  }
  return all;
}

}  // namespace grade
