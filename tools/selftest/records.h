// The results file through which a child process tells the parent what it did: one record a line,
// its fields separated by tabs (tab, line end and backslash escaped). Each record reaches the file as it
// is written, so a child that crashes or hangs leaves every record it made before that.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ypselftest {

using Record = std::vector<std::string>;  // first field: the kind of record

class RecordWriter {
public:
    RecordWriter() = default;
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;
    ~RecordWriter();

    bool open(const std::string& path);
    void write(const Record& record);

private:
    std::FILE* file = nullptr;
};

// The complete records of a results file, in order; a line that a crash cut short is left out.
std::vector<Record> readRecords(const std::string& path);

}  // namespace ypselftest
