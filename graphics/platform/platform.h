// What the graphics layer needs of the operating system, and nothing more.
// One file an OS implements it; the core and the back ends call only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace graphics::platform {

// An open file as the OS names it; noFile when none.
using FileHandle = std::intptr_t;
constexpr FileHandle noFile = -1;

// Opens a file for binary reading: read-only, never created. A directory, a
// missing file, one that may not be read and an invalid name all give noFile,
// and then failure, when given, says why in the system's own words ("No such
// file or directory"; on Windows what FormatMessage gives for the error).
// A named pipe opens without waiting for a writer, and then reads as a file.
FileHandle openFile(std::string_view path, std::string* failure = nullptr);

void closeFile(FileHandle file);

// Reads bytes.size() bytes at offset; bytes past the end of the file, or
// that cannot be read at an offset (a pipe), come back as zero. Returns how
// many were really read.
std::size_t readFileAt(FileHandle file, std::uint64_t offset, std::span<std::uint8_t> bytes);

// Reads the next bytes from where the last read ended, up to bytes.size();
// fewer only at the end of the file or on an error. Interrupted reads are
// retried.
std::size_t readFile(FileHandle file, std::span<std::uint8_t> bytes);

// The file's size when it is a regular file, or -1 (a pipe, a device).
std::int64_t regularFileSize(FileHandle file);

// Memory for big buffers: zeroed, untouched pages that cost nothing until
// written (small pages, so what is written is what costs). nullptr when it
// cannot be had.
void* allocateLarge(std::size_t bytes);
void releaseLarge(void* memory, std::size_t bytes);

// Readies the process before anything else runs; called once, from the
// program's start. On POSIX: standard input, output and error that were
// closed are opened on /dev/null, so the first files opened (an X
// connection, say) cannot take their numbers and receive the program's
// messages; and a write to a pipe no one reads, or past the file size
// limit, fails with an error instead of ending the process by a signal.
void startProcess();

// The program's arguments, argument 0 first, as UTF-8 bytes and as the
// user typed them. argc and argv are main's; an OS that keeps its command
// line in another form (Windows: UTF-16) gives its own instead.
std::vector<std::string> programArguments(int argc, char** argv);

// The running executable's full path, links resolved; empty if unknown.
std::string executablePath();

// The name the program's window is titled with, before its folder and
// extension are cut off; empty if unknown. On POSIX argument 0 as it was
// invoked, unresolved, so a link gives its own name. On Windows the
// executable's own file (GetModuleFileNameW): a program started as
// "gridview-0.1.0" runs from gridview-0.1.0.exe, whose last dot is the
// extension's.
std::string invokedName();

// Ctrl+C, a polite kill and the terminal hanging up ask the program to
// close, whatever it is doing at the time. From watchCloseRequests() on, each
// such request calls onClose, which gives true when the program will close by
// itself (its screen is open and will end the key wait). If it gives false,
// or the program has not ended 50 ms later, the process ends with status 0,
// the console restored. stopWatchingCloseRequests() lets them act as they
// did before.
//
// Where closeRequestsComeAsEvents() (POSIX), onClose runs in a signal
// handler, on whichever thread the signal found, and may only look: the
// request reaches the window through closeRequestEvent(), an event (noFile
// when none could be had) that a window thread sleeping in poll() watches
// (POLLIN) and drains, then asking for the close itself, as for its close
// button; it is valid until stopWatchingCloseRequests(). No thread is
// started for it. Elsewhere (Windows) onClose runs on a thread of the
// watcher's own and asks for the close itself; call watchCloseRequests there
// before any other thread starts.
void watchCloseRequests(bool (*onClose)(void* context), void* context);
void stopWatchingCloseRequests();
bool closeRequestsComeAsEvents();
FileHandle closeRequestEvent();

// Ends the process with status if it has not ended by itself within
// milliseconds; the program's own way out may wait on a window system that
// no longer answers. Needs the watcher; without it this does nothing.
void endProcessWithin(int status, int milliseconds);

// Ends the process at once with status, running no exit handlers: for a
// program whose window system cleans up after it by itself.
[[noreturn]] void endProcessNow(int status);

// Without a screen: waits for one key from the console (echo off, restored
// afterwards), or reads one byte when standard input is not a console. At
// end of input it returns at once.
void waitConsoleKey();

// Puts the console back as it was before waitConsoleKey changed it. Safe
// from any thread and from a signal handler.
void restoreConsole();

// Without a screen: writes a line of text and the OS's line end to standard
// output, at once.
void writeOutputLine(std::string_view text);

// Makes sure whatever the program wrote to standard output and error has
// left it.
void flushOutput();

// Whether the program has no console to write to: a Windows program built
// for the GUI subsystem (gridvieww.exe), started from Explorer or "Open
// with". Its text output goes into message boxes instead: writeOutputLine
// shows each line in one. Always false on POSIX.
bool isWindowedProgram();

// Shows text in a message box of its own, titled with the executable's name,
// and returns once the user has dismissed it; error marks it as a failure.
// Does nothing where the OS has no such box (POSIX).
void showMessage(std::string_view text, bool error);

}  // namespace graphics::platform
