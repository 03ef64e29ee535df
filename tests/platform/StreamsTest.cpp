/*
 * Exercises the memory and file streams through their public calls: capacity rounding, reads and
 * writes with seeks, loading from files, pipes and directories, copying, the text of read and
 * write errors, and how sizes and positions near the top of the int64 range are refused. Each test
 * builds its own streams. The file tests write into the gtest temporary directory and delete the
 * file they create. The directory, pipe and full-device cases rely on POSIX paths.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/Classes.h"

TEST(MemoryStream, CapacityRoundsTo8192ExceptForTheCurrentSize) {
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    EXPECT_EQ(stream.GetSize(), 3);
    // One write of three bytes already reserves a whole block of 8192.
    EXPECT_EQ(stream.Capacity(), 8192);
    stream.SetCapacity(3); // equal to the size: taken exactly
    EXPECT_EQ(stream.Capacity(), 3);
    // 8193 is one byte past a block, so the capacity rounds up to two blocks, 16384.
    stream.SetSize(8193);
    EXPECT_EQ(stream.Capacity(), 16384);
    stream.Clear();
    // Clear releases the buffer altogether rather than keeping a block.
    EXPECT_EQ(stream.Capacity(), 0);
    EXPECT_EQ(stream.Memory(), nullptr);
}

TEST(MemoryStream, ReadsWritesSeeksAndShrinks) {
    TMemoryStream stream;
    stream.WriteBuffer("hello world", 11);
    stream.SetPosition(6);
    char word[6] = {};
    // Ten bytes are asked for, but only the 5 from position 6 to the end at 11 remain. The zeroed
    // sixth byte of word keeps it a C string.
    EXPECT_EQ(stream.Read(word, 10), 5);
    EXPECT_STREQ(word, "world");
    // At the end, Read quietly reports 0, while ReadBuffer, which needs every byte asked for,
    // throws.
    EXPECT_EQ(stream.Read(word, 1), 0);
    EXPECT_THROW(stream.ReadBuffer(word, 1), EReadError);
    // A position past the end is allowed. Shrinking the size to 4 then pulls the position back to
    // the new end.
    stream.SetPosition(20);
    stream.SetSize(4);
    EXPECT_EQ(stream.GetPosition(), 4);
    EXPECT_EQ(std::string(static_cast<char*>(stream.Memory()), 4), "hell");
}

TEST(FileStream, WritesReadsAndReportsMissingFiles) {
    std::string path = testing::TempDir() + "/gc_filestream_test.bin";
    {
        // The inner block closes the stream, so the bytes are in the file before it is read back.
        TFileStream out(path, fmCreate);
        out.WriteBuffer("0123456789", 10);
    }
    TMemoryStream copy;
    copy.LoadFromFile(path);
    EXPECT_EQ(copy.GetSize(), 10);
    EXPECT_EQ(std::memcmp(copy.Memory(), "0123456789", 10), 0);
    {
        TFileStream in(path, fmOpenRead);
        EXPECT_EQ(in.GetSize(), 10);
        in.SetPosition(8);
        char tail[3] = {};
        // From position 8 only 2 of the 10 bytes remain, so the count is 2, not 5.
        EXPECT_EQ(in.Read(tail, 5), 2);
        EXPECT_STREQ(tail, "89");
    }
    // The file is deleted first, so the open below meets a missing file. The message is checked
    // with find because more text follows the quoted path.
    std::remove(path.c_str());
    try {
        TFileStream missing(path, fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find("Cannot open file \"" + path + "\"."), std::string::npos);
    }
}

TEST(Stream, CopyFromZeroCopiesTheWholeSource) {
    TMemoryStream source, dest;
    source.WriteBuffer("abcdef", 6);
    source.SetPosition(3);
    // A count of 0 copies the whole source from its start, whatever its position (3 here), and
    // returns 6.
    EXPECT_EQ(dest.CopyFrom(source, 0), 6);
    EXPECT_EQ(std::string(static_cast<char*>(dest.Memory()), 6), "abcdef");
}

// A directory opened for reading answered a seek to its end with INT64_MAX, which the memory
// stream took as the size to allocate; a pipe could not seek and read as empty.
TEST(FileStream, TakesFilesAndStreamsAndRefusesDirectories) {
    std::string dir = testing::TempDir();
    try {
        TMemoryStream stream;
        stream.LoadFromFile(dir);
        FAIL() << "loaded a directory";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + dir + "\". " + std::strerror(EISDIR));
    }

    // More than one read of the pipe, and more than its buffer holds.
    std::string data;
    for (int i = 0; data.size() < 200 * 1024; ++i)
        data += std::to_string(i) + "\r\n";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The pipe holds less than the data. The write therefore runs on its own thread while
    // LoadFromFile drains the pipe, and closing the write end gives the reader its end of file.
    std::thread writer([&] {
        EXPECT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fds[1]);
    });
    TMemoryStream stream;
    // The /dev/fd path lets the pipe's read end be opened by name like a file.
    stream.LoadFromFile("/dev/fd/" + std::to_string(fds[0]));
    writer.join();
    close(fds[0]);
    ASSERT_EQ(stream.GetSize(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(std::memcmp(stream.Memory(), data.data(), data.size()), 0);
    // After loading, the position is back at the start.
    EXPECT_EQ(stream.GetPosition(), 0);
}

TEST(Stream, FailedWritesSayWhy) {
    TFileStream full("/dev/full", fmOpenWrite);
    try {
        full.WriteBuffer("plan", 4);
        FAIL() << "wrote to a full device";
    } catch (const EWriteError& e) {
        // A device failure adds the system's reason to the fixed text.
        EXPECT_EQ(e.Message(), std::string("Stream write error: ") + std::strerror(ENOSPC));
    }
    // Streams that merely ran short keep the fixed text.
    TMemoryStream memory;
    char byte;
    try {
        memory.ReadBuffer(&byte, 1);
        FAIL() << "read past the end";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream read error");
    }
}

// Sizes and positions near the top of the range wrapped round in the capacity rounding and in
// the end of a write.
TEST(MemoryStream, GrowthNearTheTopOfTheRangeFailsCleanly) {
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    EXPECT_THROW(stream.SetSize(top), EOutOfMemory);
    EXPECT_THROW(stream.SetCapacity(top - 100), EOutOfMemory);
    EXPECT_EQ(stream.GetSize(), 3);
    EXPECT_EQ(stream.Seek(top, TSeekOrigin::soBeginning), top);
    // Seeking 10 past the top stays at the top instead of wrapping to a negative position.
    EXPECT_EQ(stream.Seek(10, TSeekOrigin::soCurrent), top);
    // A write at the top stores 0 bytes rather than wrapping its end. WriteBuffer turns that short
    // count into EWriteError.
    EXPECT_EQ(stream.Write("d", 1), 0);
    EXPECT_THROW(stream.WriteBuffer("d", 1), EWriteError);
    EXPECT_EQ(stream.Seek(top, TSeekOrigin::soEnd), top);
    // None of the refused calls changed the size.
    EXPECT_EQ(stream.GetSize(), 3);
}
