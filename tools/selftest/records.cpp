/*
 * Writes and reads the line format by which a child reports to its parent. Escaping keeps raw tabs
 * and line ends out of the fields, so the reader can cut the text at line ends first and at tabs
 * second, and undo the escapes last.
 */
#include "tools/selftest/records.h"

#include <fstream>
#include <iterator>

#include "tools/common/files.h"

namespace ypselftest {

namespace {

std::string escaped(const std::string& field) {
    std::string out;
    for (char c : field) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

Record fieldsOf(const std::string& line) {
    // Starts with one empty field, so even an empty line gives a record whose first field can be
    // read.
    Record fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            // Takes the escaped character along with its backslash. One other than t, n or r
            // stands for itself, which covers the doubled backslash.
            const char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

RecordWriter::~RecordWriter() {
    if (file != nullptr) std::fclose(file);
}

bool RecordWriter::open(const std::string& path) {
    file = yptool::openFile(path, "wb");
    return file != nullptr;
}

void RecordWriter::write(const Record& record) {
    if (file == nullptr) return;
    std::string line;
    for (const std::string& field : record) {
        if (&field != &record.front()) line += '\t';
        line += escaped(field);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file);
    // Hands the line to the system at once; what stayed in the stdio buffer would be lost in a
    // crash.
    std::fflush(file);
}

std::vector<Record> readRecords(const std::string& path) {
    std::ifstream in(yptool::pathFromUtf8(path), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Record> records;
    size_t start = 0;
    // Only text up to a line end counts: "step, load" followed by a cut "ste" gives one record. A
    // file that cannot be opened gives none.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        records.push_back(fieldsOf(text.substr(start, end - start)));
    return records;
}

}  // namespace ypselftest
