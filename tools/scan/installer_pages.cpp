// quillon-installer-pages: walks the Windows installer's pages as a person does and writes
// down what each page shows, so the install tests check the texts, not only the files.
//   quillon-installer-pages SETUP.EXE OUT.TXT [--docs DIR] [--vst2 DIR] [--vst2-32 DIR]
// It starts the installer, and on each page reads every control's text (through WM_GETTEXT,
// which Windows carries across processes) into OUT.TXT under a line "== page N". On the
// first page it presses Esc and writes down the question that asks before quitting
// ("== on Esc"), then answers No. On a folder page whose header names the documents folder
// or a VST 2.4 folder it types the folder given; then it clicks the page's Next (Install,
// Finish) button once that is enabled. Exit code: the installer's, or 3 when a page did not
// come or go in time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int waitStepMs = 100;
constexpr int pageTimeoutMs = 60000;

struct Windows {
    DWORD process = 0;
    std::vector<HWND> found;
};

BOOL CALLBACK collectTopLevel(HWND window, LPARAM data) {
    auto* windows = reinterpret_cast<Windows*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == windows->process && IsWindowVisible(window)) windows->found.push_back(window);
    return TRUE;
}

BOOL CALLBACK collectChild(HWND window, LPARAM data) {
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

std::vector<HWND> topLevel(DWORD process) {
    Windows windows;
    windows.process = process;
    EnumWindows(collectTopLevel, reinterpret_cast<LPARAM>(&windows));
    return windows.found;
}

std::vector<HWND> children(HWND window) {
    std::vector<HWND> found;
    EnumChildWindows(window, collectChild, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    return out;
}

// A control's text as it shows it (an edit box's current contents too).
std::wstring textOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 2000, &copied))
        return {};
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Every visible control's text, one a line: "<class> <id>: <text>" (line breaks as " / ").
std::string describe(HWND dialog) {
    std::string out;
    for (HWND control : children(dialog)) {
        if (!IsWindowVisible(control)) continue;
        // (A picture's "text" is its resource number.)
        const LONG_PTR kind = GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK;
        if (classOf(control) == L"Static" && (kind == SS_ICON || kind == SS_BITMAP)) continue;
        std::wstring text = textOf(control);
        if (text.empty()) continue;
        std::wstring flat;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == L'\r') continue;
            flat += text[i] == L'\n' ? std::wstring(L" / ") : std::wstring(1, text[i]);
        }
        out += utf8(classOf(control)) + " " + std::to_string(GetDlgCtrlID(control)) + ": " +
               utf8(flat) + "\n";
    }
    return out;
}

HWND findButton(HWND dialog, int id) {
    for (HWND control : children(dialog))
        if (GetDlgCtrlID(control) == id && classOf(control) == L"Button") return control;
    return nullptr;
}

// The installer's window: the visible top-level dialog of its process with a Next button.
HWND installerWindow(DWORD process) {
    for (HWND window : topLevel(process))
        if (findButton(window, IDOK) != nullptr && findButton(window, IDCANCEL) != nullptr)
            return window;
    return nullptr;
}

// A message box of the process other than the installer's window.
HWND messageBox(DWORD process, HWND installer) {
    for (HWND window : topLevel(process))
        if (window != installer && classOf(window) == L"#32770") return window;
    return nullptr;
}

void sleep() { Sleep(waitStepMs); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: quillon-installer-pages SETUP.EXE OUT.TXT [--docs DIR] "
                     "[--vst2 DIR] [--vst2-32 DIR]\n");
        return 64;
    }
    std::wstring docs, vst2, vst2x86;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--docs") docs = wide(argv[i + 1]);
        if (option == "--vst2") vst2 = wide(argv[i + 1]);
        if (option == "--vst2-32") vst2x86 = wide(argv[i + 1]);
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "quillon-installer-pages: cannot write %s\n", argv[2]);
        return 64;
    }
    std::wstring line = L"\"" + wide(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION installer{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &installer)) {
        std::fprintf(stderr, "quillon-installer-pages: cannot start %s\n", argv[1]);
        return 64;
    }
    const DWORD process = installer.dwProcessId;
    std::string previous;
    int page = 0;
    int waited = 0;
    while (WaitForSingleObject(installer.hProcess, 0) == WAIT_TIMEOUT) {
        HWND window = installerWindow(process);
        HWND next = window != nullptr ? findButton(window, IDOK) : nullptr;
        const std::string shown = window != nullptr ? describe(window) : std::string();
        // A new page, once its Next button can be clicked (the progress page's comes last).
        if (next == nullptr || !IsWindowEnabled(next) || shown.empty() || shown == previous) {
            sleep();
            if ((waited += waitStepMs) > pageTimeoutMs) {
                std::fprintf(out, "== no page came in time\n");
                TerminateProcess(installer.hProcess, 3);
                std::fclose(out);
                return 3;
            }
            continue;
        }
        waited = 0;
        sleep();  // let the page finish drawing its texts
        previous = describe(window);
        std::fprintf(out, "== page %d\n%s", ++page, previous.c_str());
        std::fflush(out);
        if (page == 1) {
            // Esc asks before quitting; No keeps the installer going.
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(findButton(window, IDCANCEL)));
            HWND question = nullptr;
            for (int i = 0; i < pageTimeoutMs / waitStepMs && question == nullptr; ++i) {
                sleep();
                question = messageBox(process, window);
            }
            if (question == nullptr) {
                std::fprintf(out, "== on Esc: no question\n");
            } else {
                sleep();
                std::fprintf(out, "== on Esc\n%s", describe(question).c_str());
                PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
                for (int i = 0; i < pageTimeoutMs / waitStepMs && IsWindow(question); ++i) sleep();
            }
            if (WaitForSingleObject(installer.hProcess, 0) != WAIT_TIMEOUT) break;
        }
        const std::wstring& folder =
            previous.find("Documents folder") != std::string::npos            ? docs
            : previous.find("VST 2.4 folder for 64-bit") != std::string::npos ? vst2
            : previous.find("VST 2.4 folder for 32-bit") != std::string::npos ? vst2x86
                                                                              : std::wstring();
        if (!folder.empty()) {
            for (HWND control : children(window)) {
                if (classOf(control) != L"Edit" || !IsWindowVisible(control)) continue;
                SendMessageTimeoutW(control, WM_SETTEXT, 0,
                                    reinterpret_cast<LPARAM>(folder.c_str()), SMTO_ABORTIFHUNG,
                                    2000, nullptr);
                std::fprintf(out, "typed: %s\n", utf8(folder).c_str());
                break;
            }
        }
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(next));
    }
    WaitForSingleObject(installer.hProcess, pageTimeoutMs);
    DWORD code = 3;
    GetExitCodeProcess(installer.hProcess, &code);
    std::fprintf(out, "== exit %lu\n", static_cast<unsigned long>(code));
    std::fclose(out);
    CloseHandle(installer.hThread);
    CloseHandle(installer.hProcess);
    return static_cast<int>(code);
}
