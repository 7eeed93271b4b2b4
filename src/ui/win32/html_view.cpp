#include "ui/win32/html_view.h"

#include <commctrl.h>
#include <ocidl.h>

#include <cstdlib>
#include <cstring>

#include "sys/system_library.h"
#include "ui/html_text.h"
#include "ui/win32/common_controls.h"
#include "ui/win32/html_site.h"

const char kHtmlClassName[] = "KivHtmlClassName";

namespace {

// The browser control is built on the 9x family and on NT 5 or later only.
bool SystemHasBrowser() {
  DWORD version = GetVersion();
  if (version & 0x80000000u) return true;
  return (version & 0xFF) >= 5;
}

// The page is sent as UTF-8 except on the early 9x systems, which cannot convert to it.
bool PageInUtf8() {
  OSVERSIONINFOA info;
  memset(&info, 0, sizeof(info));
  info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return true;
#pragma GCC diagnostic pop
  return !(info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && (info.dwBuildNumber & 0xFFFF) < 1998);
}

template <typename T>
T* Query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &out))) return nullptr;
  return static_cast<T*>(out);
}

void NavigateToBlank(IWebBrowser2* browser) {
  using AllocFn = BSTR(WINAPI*)(const OLECHAR*);
  using FreeFn = void(WINAPI*)(BSTR);
  SystemLibrary automation = LoadSystemLibrary("oleaut32.dll");
  auto allocString = SystemLibraryFunction<AllocFn>(automation, "SysAllocString");
  auto freeString = SystemLibraryFunction<FreeFn>(automation, "SysFreeString");
  if (allocString && freeString) {
    if (BSTR url = allocString(L"about:blank")) {
      VARIANT none;
      memset(&none, 0, sizeof(none));  // VT_EMPTY: no flags, target, post data or headers
      browser->Navigate(url, &none, &none, &none, &none);
      freeString(url);
    }
  }
  FreeSystemLibrary(automation);
}

// Re-encodes the ANSI page of length bytes in block as UTF-8 behind a byte-order mark and returns
// the new length. When the text cannot be converted (or would not fit the block) the page stays
// as it is and its declared character set is spoilt, so that the browser ignores it.
size_t EncodePageUtf8(char* block, size_t length, size_t blockSize, size_t charsetAt) {
  bool ok = false;
  size_t encoded = 0;
  int wideCount = MultiByteToWideChar(CP_ACP, 0, block, int(length), nullptr, 0);
  WCHAR* wide = wideCount > 0 ? static_cast<WCHAR*>(malloc(size_t(wideCount) * sizeof(WCHAR))) : nullptr;
  if (wide && MultiByteToWideChar(CP_ACP, 0, block, int(length), wide, wideCount) == wideCount) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, wideCount, nullptr, 0, nullptr, nullptr);
    if (bytes > 0 && size_t(bytes) + 4 <= blockSize &&
        WideCharToMultiByte(CP_UTF8, 0, wide, wideCount, block + 3, bytes, nullptr, nullptr) == bytes) {
      block[0] = char(0xEF);
      block[1] = char(0xBB);
      block[2] = char(0xBF);
      block[3 + bytes] = 0;
      encoded = 3 + size_t(bytes);
      ok = true;
    }
  }
  free(wide);
  if (ok) return encoded;
  block[charsetAt] = '_';
  return length;
}

void LoadPage(HtmlView* view, const char* text) {
  if (!view->webBrowser || !text) return;
  NavigateToBlank(view->webBrowser);
  size_t blockSize = PlainToHtmlSize(strlen(text));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, blockSize);
  if (!block) return;
  char* page = static_cast<char*>(GlobalLock(block));
  if (!page) {
    GlobalFree(block);
    return;
  }
  bool utf8 = PageInUtf8();
  size_t charsetAt = 0;
  long built = BuildHtmlPage(text, page, blockSize, utf8, &charsetAt);
  size_t length = built < 0 ? 0 : size_t(built);
  if (built > 0 && utf8) length = EncodePageUtf8(page, length, blockSize, charsetAt);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  if (built < 0 || FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
    GlobalFree(block);
    return;
  }
  // The stream ends with the page, not with the zeros of the rest of the block.
  ULARGE_INTEGER size;
  size.QuadPart = length;
  stream->SetSize(size);
  view->loaded = LoadStream(view->webBrowser, stream) ? 1 : 0;
  stream->Release();
}

// Runs while the host window is being created (WM_CREATE).
void CreateBrowser(HtmlView* view, HWND window) {
  if (!SystemHasBrowser()) return;
  view->hostWindow = window;
  HtmlSite* site = HtmlSite::Create(window);
  if (!site) return;
  view->site = site;
  IOleClientSite* clientSite = static_cast<IOleClientSite*>(site);
  CLSID classId;
  void* object = nullptr;
  if (SUCCEEDED(CLSIDFromProgID(L"Shell.Explorer", &classId)) &&
      SUCCEEDED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown, &object)) &&
      object) {
    IUnknown* browser = static_cast<IUnknown*>(object);
    site->browserObject = browser;
    // Single activation steps may fail; whether the page loads decides.
    IOleObject* ole = Query<IOleObject>(browser, IID_IOleObject);
    if (ole) ole->SetClientSite(clientSite);
    if (IPersistStreamInit* init = Query<IPersistStreamInit>(browser, IID_IPersistStreamInit)) {
      init->InitNew();
      init->Release();
    }
    if (ole) {
      ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, clientSite, 0, window, &site->positionRect);
      ole->DoVerb(OLEIVERB_SHOW, nullptr, clientSite, 0, window, &site->positionRect);
      ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, clientSite, 0, window, &site->positionRect);
      ole->Release();
    }
    view->webBrowser = Query<IWebBrowser2>(browser, IID_IWebBrowser2);
    if (view->webBrowser) view->webBrowser->put_Offline(VARIANT_TRUE);
  }
  LoadPage(view, view->text);
}

// Runs when the host window is destroyed (WM_DESTROY).
void TearDownBrowser(HtmlView* view) {
  if (view->webBrowser) {
    view->webBrowser->Release();
    view->webBrowser = nullptr;
  }
  HtmlSite* site = view->site;
  if (!site) return;
  view->site = nullptr;
  if (IUnknown* browser = site->browserObject) {
    if (IOleObject* ole = Query<IOleObject>(browser, IID_IOleObject)) {
      ole->Close(OLECLOSE_NOSAVE);
      ole->SetClientSite(nullptr);
      ole->Release();
    }
    if (IOleInPlaceObject* inPlace = Query<IOleInPlaceObject>(browser, IID_IOleInPlaceObject)) {
      inPlace->UIDeactivate();
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    site->browserObject = nullptr;
    browser->Release();
  }
  site->Release();
}

// WM_SIZE: the browser fills the host window.
void ResizeBrowser(HtmlView* view, int width, int height) {
  HtmlSite* site = view->site;
  if (!site) return;
  SetRect(&site->positionRect, 0, 0, width, height);
  if (IOleInPlaceObject* inPlace = Query<IOleInPlaceObject>(site->browserObject, IID_IOleInPlaceObject)) {
    inPlace->SetObjectRects(&site->positionRect, &site->positionRect);
    inPlace->Release();
  }
}

LRESULT CALLBACK HtmlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HtmlView* view;
  if (message == WM_NCCREATE) {
    view = static_cast<HtmlView*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  } else {
    view = reinterpret_cast<HtmlView*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  }
  if (view) {
    switch (message) {
      case WM_CREATE:
        CreateBrowser(view, window);
        break;
      case WM_DESTROY:
        TearDownBrowser(view);
        break;
      case WM_SIZE:
        ResizeBrowser(view, LOWORD(lParam), HIWORD(lParam));
        break;
      case WM_NCDESTROY:
        // The window may go with its dialog: the holder forgets it.
        if (view->hostWindow == window) view->hostWindow = nullptr;
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterHtmlClass(HINSTANCE module) {
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof(windowClass));
  windowClass.style = CS_DBLCLKS | CS_OWNDC | CS_SAVEBITS;  // 0x828
  windowClass.lpfnWndProc = HtmlWindowProc;
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kHtmlClassName;
  RegisterClassA(&windowClass);  // fails harmlessly when the class exists
}

// The control shows the text itself, as plain text.
void ShowAsPlainText(HWND control, const char* text) {
  size_t length = strlen(text);
  char* buffer = static_cast<char*>(malloc(PlainToHtmlSize(length)));
  if (!buffer) return;
  memcpy(buffer, text, length + 1);
  if (!LooksLikeHtml(buffer)) PlainToHtml(buffer);
  if (char* plain = HtmlToPlain(buffer)) {
    SetWindowTextA(control, plain);
    free(plain);
  }
  free(buffer);
}

}  // namespace

HtmlView::~HtmlView() {
  DestroyHostWindow();
  if (oleInitialised) OleUninitialize();
  oleInitialised = 0;
}

void HtmlView::DestroyHostWindow() {
  if (!hostWindow) return;
  HWND window = hostWindow;
  hostWindow = nullptr;
  DestroyWindow(window);
}

void ShowHtmlText(HtmlView& view, HINSTANCE module, HWND control, const char* text) {
  if (!control || !text) return;
  if (!view.oleInitialised) {
    // A failed initialisation is not undone later; the next display tries again.
    if (SUCCEEDED(OleInitialize(nullptr))) view.oleInitialised = 1;
    InitCommonControlClasses();
  }
  view.loaded = 0;
  ShowWindow(control, SW_HIDE);
  RegisterHtmlClass(module);
  view.instance = module;
  view.text = text;
  HWND parent = GetParent(control);
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  view.DestroyHostWindow();
  // The browser is built and the page loaded while the window is created.
  HWND window = CreateWindowExA(0, kHtmlClassName, nullptr, WS_CHILD, r.left + 1, r.top, r.right - r.left - 2,
                                r.bottom - r.top, parent, nullptr, module, &view);
  view.hostWindow = window;
  if (window) {
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
  }
  if (view.loaded) return;
  view.DestroyHostWindow();
  ShowWindow(control, SW_SHOW);
  ShowAsPlainText(control, text);
}

bool LoadStream(IWebBrowser2* browser, IStream* stream, DWORD waitMs) {
  DWORD start = GetTickCount();
  IDispatch* document = nullptr;
  while (FAILED(browser->get_Document(&document)) || !document) {
    document = nullptr;
    if (GetTickCount() - start > waitMs) return false;
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    } else {
      // Nothing waiting: sleep until a message arrives (or a moment passes) instead of spinning.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  bool loaded = false;
  if (IPersistStreamInit* init = Query<IPersistStreamInit>(document, IID_IPersistStreamInit)) {
    if (SUCCEEDED(init->InitNew())) loaded = SUCCEEDED(init->Load(stream));
    init->Release();
  }
  document->Release();
  return loaded;
}
