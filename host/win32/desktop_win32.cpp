// Win32 desktop: the executable's folder, file times, the tick, screen and display modes, monitors
// and the game window.
#include <windows.h>

#include <cstdio>

#include "host/desktop.h"

namespace kx::desktop {
namespace {

WndProc s_proc = nullptr;

LRESULT CALLBACK wndproc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (s_proc) return LRESULT(s_proc(h, msg, uint64_t(wp), int64_t(lp)));
  return DefWindowProcW(h, msg, wp, lp);
}

std::string narrow(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(size_t(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring w(size_t(n - 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}

const wchar_t* wtext(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

Rect rect_of(const RECT& r) { return {int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)}; }

}  // namespace

std::filesystem::path exe_dir() {
  wchar_t buf[260];
  DWORD n = GetModuleFileNameW(nullptr, buf, 260);
  if (n == 0 || n >= 260) return {};
  return std::filesystem::path(std::wstring(buf, n)).parent_path();
}

bool file_time(const std::filesystem::path& p, uint64_t* t) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &d)) return false;
  *t = (uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
  return true;
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  if (error) {
    DWORD code = GetLastError();
    char buf[512] = {0};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                             sizeof buf, nullptr);
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ')) buf[--n] = 0;
    *error = n ? std::string(buf) : "error " + std::to_string(code);
  }
  return false;
}

uint64_t tick_ms() { return GetTickCount64(); }
uint32_t process_id() { return GetCurrentProcessId(); }

void screen_size(int* w, int* h) {
  *w = GetSystemMetrics(SM_CXSCREEN);
  *h = GetSystemMetrics(SM_CYSCREEN);
}

bool display_mode(int index, uint32_t* w, uint32_t* h) {
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  if (!EnumDisplaySettingsW(nullptr, index == -1 ? ENUM_CURRENT_SETTINGS : DWORD(index), &dm)) return false;
  *w = dm.dmPelsWidth;
  *h = dm.dmPelsHeight;
  return true;
}

Window create_window(const char* class_name, const std::u16string& title, WndProc proc, int client_w, int client_h) {
  s_proc = proc;
  HINSTANCE inst = GetModuleHandleW(nullptr);
  std::wstring cls = widen(class_name);
  WNDCLASSW wc{};
  wc.lpfnWndProc = wndproc;
  wc.hInstance = inst;
  wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = cls.c_str();
  RegisterClassW(&wc);
  RECT r{0, 0, client_w, client_h};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND h = CreateWindowExW(0, cls.c_str(), wtext(title), WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                           CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr, inst, nullptr);
  return h;
}

void destroy_window(Window w) {
  if (w && IsWindow(static_cast<HWND>(w))) DestroyWindow(static_cast<HWND>(w));
}

bool peek_message(Window* w, uint32_t* msg, uint64_t* wp, int64_t* lp) {
  MSG m;
  if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) return false;
  *w = m.hwnd;
  *msg = m.message;
  *wp = uint64_t(m.wParam);
  *lp = int64_t(m.lParam);
  return true;
}

void dispatch_message(Window w, uint32_t msg, uint64_t wp, int64_t lp) {
  MSG m{};
  m.hwnd = static_cast<HWND>(w);
  m.message = msg;
  m.wParam = WPARAM(wp);
  m.lParam = LPARAM(lp);
  m.time = GetMessageTime();
  TranslateMessage(&m);
  DispatchMessageW(&m);
}

bool post_message(Window w, uint32_t msg, uint64_t wp, int64_t lp) {
  return PostMessageW(static_cast<HWND>(w), msg, WPARAM(wp), LPARAM(lp)) != 0;
}

int64_t default_proc(Window w, uint32_t msg, uint64_t wp, int64_t lp) {
  return int64_t(DefWindowProcW(static_cast<HWND>(w), msg, WPARAM(wp), LPARAM(lp)));
}

void set_title(Window w, const std::u16string& title) { SetWindowTextW(static_cast<HWND>(w), wtext(title)); }

bool client_size(Window w, int* cw, int* ch) {
  RECT r{};
  if (!w || !GetClientRect(static_cast<HWND>(w), &r)) {
    *cw = *ch = 0;
    return false;
  }
  *cw = r.right - r.left;
  *ch = r.bottom - r.top;
  return true;
}

bool monitor_of(Window w, Monitor* m) {
  HMONITOR mon = MonitorFromWindow(static_cast<HWND>(w), MONITOR_DEFAULTTONEAREST);
  MONITORINFOEXW mi{};
  mi.cbSize = sizeof mi;
  if (!mon || !GetMonitorInfoW(mon, &mi)) return false;
  m->device = narrow(mi.szDevice);
  m->rect = rect_of(mi.rcMonitor);
  m->work = rect_of(mi.rcWork);
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  if (EnumDisplaySettingsW(mi.szDevice, ENUM_REGISTRY_SETTINGS, &dm)) {
    m->reg_w = dm.dmPelsWidth;
    m->reg_h = dm.dmPelsHeight;
  } else {
    m->reg_w = m->reg_h = 0;
  }
  return true;
}

Rect overlapped_frame() {
  RECT r{0, 0, 0, 0};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  return {int32_t(-r.left), int32_t(-r.top), int32_t(r.right), int32_t(r.bottom)};
}

void set_popup(Window w, const Rect& r) {
  HWND h = static_cast<HWND>(w);
  LONG_PTR style = WS_POPUP | (IsWindowVisible(h) ? WS_VISIBLE : 0);
  SetWindowLongPtrW(h, GWL_STYLE, style);
  SetWindowPos(h, HWND_TOPMOST, r.left, r.top, r.width(), r.height(), SWP_FRAMECHANGED);
}

void set_overlapped(Window w, const Rect& r) {
  HWND h = static_cast<HWND>(w);
  LONG_PTR style = WS_OVERLAPPEDWINDOW | (IsWindowVisible(h) ? WS_VISIBLE : 0);
  SetWindowLongPtrW(h, GWL_STYLE, style);
  SetWindowPos(h, HWND_NOTOPMOST, r.left, r.top, r.width(), r.height(), SWP_FRAMECHANGED);
}

bool change_mode(const std::string& device, uint32_t w, uint32_t h) {
  std::wstring dev = widen(device);
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmPelsWidth = w;
  dm.dmPelsHeight = h;
  dm.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  return ChangeDisplaySettingsExW(dev.c_str(), &dm, nullptr, CDS_FULLSCREEN, nullptr) == DISP_CHANGE_SUCCESSFUL;
}

void restore_mode(const std::string& device) {
  std::wstring dev = widen(device);
  ChangeDisplaySettingsExW(dev.c_str(), nullptr, nullptr, 0, nullptr);
}

void exit_process(int code) { ExitProcess(UINT(code)); }

}  // namespace kx::desktop
