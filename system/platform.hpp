// What differs between the systems the program runs on: how its arguments arrive, how a file
// is opened by one, standard input as a binary file, and how OUT, the file a mode writes, is
// written whole before it takes the place of what stood there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
using ArgumentChar = wchar_t;  // Windows hands the arguments over as UTF-16
#else
using ArgumentChar = char;
#endif

// Keeps the arguments main was given, for what follows, and readies the standard streams.
void StartSystem(int argc, ArgumentChar** argv);

// Argument index as UTF-8 text, the bytes that were typed; valid until the next call.
const char* ArgumentText(int index);

// Opens the file that argument index names for binary reading; nullptr, with errno, if that
// fails.
std::FILE* OpenArgument(int index);

// Standard input, read as bytes.
std::FILE* BinaryStandardInput();

// Whether the standard stream of descriptor fd (0, 1 or 2) was open when the run began.
bool StandardStreamWasOpen(int fd);

// Gives each standard descriptor that is closed the null device, so that no file the run opens
// takes its number and is then written or read as standard input, output or error.
void OccupyClosedStandardStreams();

// ---- OUT -------------------------------------------------------------------------------------

// Where the bytes of OUT are written until they are whole.
enum class OutKind : std::uint8_t {
    kNewFile,         // a new file in the folder of OUT (of the file a symbolic link OUT leads
                      // to), which takes its place by a rename
    kStandardOutput,  // a scratch file, copied to standard output
    kDevice,          // a scratch file, copied into OUT, which exists and is no regular file (a
                      // device, a FIFO), as cp writes one
};

struct OutFile {
    OutKind kind = OutKind::kNewFile;
    int fd = -1;             // the file the bytes are written to, open for reading and writing
    int deviceFd = -1;       // OUT itself, for kDevice
    std::FILE* scratch = nullptr;
};

// Readies OUT, named by argument index ("-" for standard output). Returns false, with errno,
// when it cannot be written: a folder, a file whose state cannot be learnt, a new file that
// cannot be made; and with problem set when the reason is no error of the system (a terminal).
bool OpenOut(OutFile& out, int index, const char*& problem);

// Writes count bytes at offset of fd, whole: an interrupted write is asked again and a short
// one goes on behind what it wrote. false, with errno, if a write fails.
bool WriteAt(int fd, std::uint64_t offset, const void* bytes, std::size_t count);

// Cuts the file of fd to length bytes. false, with errno, if that fails.
bool TruncateAt(int fd, std::uint64_t length);

// Makes the length bytes written OUT: the new file on its disk, closed and renamed over OUT in
// one step (keeping OUT's mode, and its owner and group where the run may set them); or the
// scratch file copied to standard output or into the device. false, with errno, if any of that
// fails; the new file is then left for AbandonOut to remove.
bool CommitOut(OutFile& out, std::uint64_t length);

// Closes what is open and removes the new file, if there is one. false, with errno, if the new
// file could not be removed: NewFileName() then names what is left.
bool AbandonOut(OutFile& out);

// Whether OUT, readied by OpenOut to be written as a new file, is the file that file reads: the
// same file on its disk (through any link), not only one of the same name.
bool OutIsFile(const OutFile& out, std::FILE* file);

// The new file's name, as it stands in OUT's folder; empty where there is none.
const char* NewFileName();

// While the new file exists, SIGINT, SIGTERM, SIGPIPE, SIGHUP and SIGQUIT remove it before they
// end the run as they would, and a file size limit (SIGXFSZ) is a failed write, not the end.
void RemoveNewFileOnSignals(bool on);

// ---- Files read more than once ----

// Whether file can be read again from any place: a file on a disk, a stream in memory; not a pipe
// or a terminal.
bool CanSeek(std::FILE* file);

// Where the next byte of file lies; false, with errno, where that cannot be told.
bool FilePosition(std::FILE* file, std::uint64_t& position);

// Makes position the place of the next byte read from file; false, with errno, if it cannot.
bool SeekFile(std::FILE* file, std::uint64_t position);

// A new empty file in the folder for temporary files, open for writing and reading, removed once
// it is closed; nullptr, with errno, if none can be made.
std::FILE* NewScratchFile();
