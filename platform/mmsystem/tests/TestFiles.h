#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/mmsystem/RiffFile.h"

// A temporary folder per test and the helpers that run the independent readers.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/mmsystem-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a command line built by the test (fixed programs, paths of the temporary folder) and
// returns its standard output; the test fails when the program is missing or fails.
inline std::string RunTool(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command << " failed (are sox and ffmpeg installed?)";
    return output;
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Writes a whole chunk at the file's position.
inline void PutChunk(mmsystem::RiffFile& file, const char (&id)[5], const void* data,
                     uint32_t bytes) {
    mmsystem::RiffChunk chunk;
    chunk.id = mmsystem::FourCC(id);
    ASSERT_TRUE(file.CreateChunk(chunk, mmsystem::RiffFile::Find::Chunk));
    ASSERT_EQ(file.Write(data, bytes), int64_t(bytes));
    ASSERT_TRUE(file.Ascend(chunk));
}
