// Starts a program as an IDE's output panel or a script runner does, for the
// Windows program's end-to-end tests under wine: with a console of its own
// that has no window (CREATE_NO_WINDOW) and pipes for its standard streams.
// It types two Enters into the input pipe, which stays open as such a panel
// keeps it, copies what comes through the output pipe to its own standard
// output and ends with the program's status, or with 124 (as timeout(1)
// does) when the program has not ended within 30 seconds.
//
//   lsqplot_no_window_launcher.exe PROGRAM.exe
#include <windows.h>

#include <string>

namespace {

constexpr DWORD patience_milliseconds = 30000;
constexpr int status_timed_out = 124;

std::wstring wide(const char* text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring result(length > 0 ? static_cast<std::size_t>(length) : 0, L'\0');
    if (length > 0) {
        static_cast<void>(MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), length));
        result.pop_back(); // The terminating null.
    }
    return result;
}

// Copies the program's output while it runs, so that a full pipe never
// holds it up.
DWORD WINAPI copy_output(HANDLE output)
{
    HANDLE own = GetStdHandle(STD_OUTPUT_HANDLE);
    char bytes[4096];
    DWORD count = 0;
    while (ReadFile(output, bytes, sizeof bytes, &count, nullptr) != 0 && count > 0) {
        DWORD written = 0;
        static_cast<void>(WriteFile(own, bytes, count, &written, nullptr)); // The test reads what came.
    }
    return 0;
}

} // namespace

int main(int argument_count, char** arguments)
{
    if (argument_count != 2) {
        return 2;
    }
    SECURITY_ATTRIBUTES inherited { sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    if (CreatePipe(&input_read, &input_write, &inherited, 0) == 0
        || CreatePipe(&output_read, &output_write, &inherited, 0) == 0
        || SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0) == 0
        || SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0) == 0) {
        return 3;
    }
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read;
    startup.hStdOutput = output_write;
    startup.hStdError = output_write;
    PROCESS_INFORMATION process {};
    std::wstring command = L"\"" + wide(arguments[1]) + L"\"";
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
            &startup, &process)
        == 0) {
        return 4;
    }
    // Only the program holds these ends now, so the output ends with it.
    static_cast<void>(CloseHandle(input_read));
    static_cast<void>(CloseHandle(output_write));
    HANDLE copier = CreateThread(nullptr, 0, copy_output, output_read, 0, nullptr);
    DWORD written = 0;
    static_cast<void>(WriteFile(input_write, "\r\r", 2, &written, nullptr)); // A lost Enter shows as a hang.
    if (WaitForSingleObject(process.hProcess, patience_milliseconds) != WAIT_OBJECT_0) {
        static_cast<void>(TerminateProcess(process.hProcess, status_timed_out));
        static_cast<void>(WaitForSingleObject(process.hProcess, INFINITE));
        if (copier != nullptr) {
            static_cast<void>(WaitForSingleObject(copier, 5000));
        }
        return status_timed_out;
    }
    if (copier != nullptr) {
        static_cast<void>(WaitForSingleObject(copier, 5000));
    }
    DWORD status = 0;
    static_cast<void>(GetExitCodeProcess(process.hProcess, &status));
    return static_cast<int>(status);
}
