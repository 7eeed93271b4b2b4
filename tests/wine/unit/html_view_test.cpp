// Unit tests of the HTML view under Wine: the OLE site object interface by interface, the
// embedding of the browser control (driven here by a stand-in control registered under the
// browser's class id, since Wine has no browser engine), the page it receives, resizing and
// teardown, the bounded wait for a document, the fallback to plain text, and the system-folder
// library loader.
#include <windows.h>
// (the OLE headers below need windows.h first)
#include <exdisp.h>
#include <ocidl.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "check.h"
#include "sys/system_library.h"
#include "ui/html_text.h"
#include "ui/win32/html_site.h"
#include "ui/win32/html_view.h"

namespace {

// The fake browser's calls as space-separated entries, compared whole against the expected
// sequence.
std::string gLog;  // what the stand-in control was asked to do, in order
// A space goes only between entries, so the log never starts with one.
void Log(const std::string& entry) {
  if (!gLog.empty()) gLog += ' ';
  gLog += entry;
}

// ---- a counted IUnknown that tells when it is gone -----------------------------------------

// Release of the test's COM objects: sets *destroyed when the last reference goes.
template <typename T>
ULONG CountDown(T* object, LONG* count, bool* destroyed) {
  // The flag is set before the delete, so a test can see the object went even though the pointer
  // is gone; the count returned is the new one.
  LONG c = --*count;
  if (c == 0) {
    *destroyed = true;
    delete object;
  }
  return ULONG(c);
}

// An object handed to the site as its browser object, to show that the site's destruction releases
// it.
struct CountedUnknown final : IUnknown {
  LONG count = 1;
  bool* destroyed;
  explicit CountedUnknown(bool* flag) : destroyed(flag) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // The comma expression nulls the output and returns E_NOINTERFACE in one statement.
    if (!IsEqualIID(iid, IID_IUnknown)) return *out = nullptr, E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++count); }
  ULONG STDMETHODCALLTYPE Release() override { return CountDown(this, &count, destroyed); }
};

// ---- the stand-in browser control and its document -----------------------------------------

struct FakeSettings {
  // With the default 2, the first get_Document call gives no document and the second gives one.
  int documentAfter = 2;   // get_Document gives the document from this call on (-1: never)
  // Load still reads the whole stream into gLoadedPage before failing, so the page can be checked
  // in both cases.
  bool loadFails = false;
  // The factory refuses to create the browser, as if the class were not registered.
  bool createFails = false;
};
FakeSettings gFake;
// Number of get_Document calls since the last StandIn was made.
int gDocumentCalls = 0;
bool gBrowserDestroyed = false;
bool gDocumentDestroyed = false;
std::string gLoadedPage;
// Starts at -1s so a test can tell that SetObjectRects was never called.
RECT gLastObjectRect = {-1, -1, -1, -1};
// The parent window passed to the last DoVerb call.
HWND gActivationParent = nullptr;

std::string VerbName(LONG verb) { return "DoVerb(" + std::to_string(verb) + ")"; }

// The document the fake browser gives out: it answers IDispatch and IPersistStreamInit and records
// the page it is loaded with.
class FakeDocument final : public IDispatch, public IPersistStreamInit {
 public:
  LONG count = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // IUnknown is answered with the IDispatch pointer, so every query for IUnknown gives the same
    // address.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch))
      *out = static_cast<IDispatch*>(this);
    else if (IsEqualIID(iid, IID_IPersistStreamInit))
      *out = static_cast<IPersistStreamInit*>(this);
    else
      return *out = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++count); }
  ULONG STDMETHODCALLTYPE Release() override { return CountDown(this, &count, &gDocumentDestroyed); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Save(LPSTREAM, WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitNew() override {
    Log("document.InitNew");
    return S_OK;
  }
  // Reads in 4096-byte chunks until Read fails or returns no bytes; gLoadedPage then holds exactly
  // what the view wrote to the stream.
  HRESULT STDMETHODCALLTYPE Load(LPSTREAM stream) override {
    Log("document.Load");
    gLoadedPage.clear();
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof(buffer), &got)) && got > 0) gLoadedPage.append(buffer, got);
    return gFake.loadFails ? E_FAIL : S_OK;
  }
};

// Plays the browser control: it logs each OLE call the view makes and takes the in-place site and
// frame as a real control does.
class FakeBrowser final : public IOleObject, public IOleInPlaceObject, public IPersistStreamInit, public IWebBrowser2 {
 public:
  LONG count = 1;
  // Holds one reference, taken in SetClientSite and given back when the site is replaced or
  // cleared.
  IOleClientSite* clientSite = nullptr;
  IOleInPlaceSite* inPlaceSite = nullptr;
  IOleInPlaceFrame* frame = nullptr;

  // IOleWindow is answered with the IOleInPlaceObject pointer, since that interface derives from
  // it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleObject))
      *out = static_cast<IOleObject*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceObject) || IsEqualIID(iid, IID_IOleWindow))
      *out = static_cast<IOleInPlaceObject*>(this);
    else if (IsEqualIID(iid, IID_IPersistStreamInit))
      *out = static_cast<IPersistStreamInit*>(this);
    else if (IsEqualIID(iid, IID_IWebBrowser2) || IsEqualIID(iid, IID_IWebBrowser) || IsEqualIID(iid, IID_IWebBrowserApp) ||
             IsEqualIID(iid, IID_IDispatch))
      *out = static_cast<IWebBrowser2*>(this);
    else
      return *out = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++count); }
  ULONG STDMETHODCALLTYPE Release() override { return CountDown(this, &count, &gBrowserDestroyed); }

  // The new site is referenced before the old one is released, so passing the same site twice
  // keeps it alive; the old release's result goes into the log.
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
    if (site) {
      Log("SetClientSite");
      site->AddRef();
    } else {
      Log("SetClientSite(none)");
    }
    if (clientSite) {
      // What the site's count is left at after this reference goes: the view's own one.
      Log("site=" + std::to_string(clientSite->Release()));
    }
    clientSite = site;
    return S_OK;
  }
  // Logs a problem when the active site is not the one set by SetClientSite or the position
  // rectangle is missing or not all zero.
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* active, LONG, HWND parent, LPCRECT position) override {
    Log(VerbName(verb));
    if (active != clientSite || !position || position->left || position->top || position->right || position->bottom)
      Log("bad-verb-arguments");
    gActivationParent = parent;
    // Only the in-place activation verb (-5) takes the in-place site, and only once; the later
    // verbs reuse it.
    if (verb == OLEIVERB_INPLACEACTIVATE && !inPlaceSite) {
      // As a real control does: take the in-place site and the frame from the client site.
      void* p = nullptr;
      if (SUCCEEDED(active->QueryInterface(IID_IOleInPlaceSite, &p))) {
        inPlaceSite = static_cast<IOleInPlaceSite*>(p);
        if (inPlaceSite->CanInPlaceActivate() == S_OK && inPlaceSite->OnInPlaceActivate() == S_OK) {
          // Preset to a non-null value, so a site that leaves it unset is logged like one that
          // gives a document window.
          IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
          RECT pos, clip;
          OLEINPLACEFRAMEINFO info = {};
          // The frame comes back with a reference of its own, which InPlaceDeactivate releases.
          inPlaceSite->GetWindowContext(&frame, &document, &pos, &clip, &info);
          if (document) Log("unexpected-document-window");
        }
      }
    }
    // The UI activation verb (-4) tells the site, if an in-place site was taken.
    if (verb == OLEIVERB_UIACTIVATE && inPlaceSite) inPlaceSite->OnUIActivate();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(DWORD option) override {
    Log("Close(" + std::to_string(option) + ")");
    return S_OK;
  }
  // Tells the site, drops the in-place site, then drops the frame and logs the count its release
  // reports; in the view tests that count is 1.
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override {
    Log("InPlaceDeactivate");
    if (inPlaceSite) {
      inPlaceSite->OnInPlaceDeactivate();
      inPlaceSite->Release();
      inPlaceSite = nullptr;
    }
    if (frame) {
      Log("site=" + std::to_string(frame->Release()));
      frame = nullptr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UIDeactivate() override {
    Log("UIDeactivate");
    return S_OK;
  }
  // Keeps the position for the size checks; the view is expected to pass the same rectangle as the
  // clip.
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override {
    Log("SetObjectRects");
    gLastObjectRect = *position;
    if (!EqualRect(position, clip)) Log("clip-differs");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InitNew() override {
    Log("InitNew");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Load(LPSTREAM) override { return E_NOTIMPL; }
  // The URL is narrowed into a 64-byte buffer, enough for "about:blank"; any optional argument
  // that is not VT_EMPTY is logged.
  HRESULT STDMETHODCALLTYPE Navigate(BSTR url, VARIANT* flags, VARIANT* target, VARIANT* postData, VARIANT* headers) override {
    char narrow[64] = {};
    WideCharToMultiByte(CP_ACP, 0, url, -1, narrow, sizeof(narrow), nullptr, nullptr);
    Log(std::string("Navigate(") + narrow + ")");
    for (VARIANT* v : {flags, target, postData, headers})
      if (v && v->vt != VT_EMPTY) Log("navigate-argument-set");
    return S_OK;
  }
  // Answers S_OK with no document until the call number reaches documentAfter; each later call
  // creates a new document whose single reference goes to the caller.
  HRESULT STDMETHODCALLTYPE get_Document(IDispatch** document) override {
    *document = nullptr;
    gDocumentCalls++;
    if (gFake.documentAfter < 0 || gDocumentCalls < gFake.documentAfter) return S_OK;
    *document = new FakeDocument();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Offline(VARIANT_BOOL offline) override {
    Log(offline ? "put_Offline(on)" : "put_Offline(off)");
    return S_OK;
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // IOleWindow
  HRESULT STDMETHODCALLTYPE GetWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }
  // IOleObject
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, WINBOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Update() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsUpToDate() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
  // IOleInPlaceObject
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }
  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
  // IPersistStreamInit
  HRESULT STDMETHODCALLTYPE IsDirty() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Save(LPSTREAM, WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  // IWebBrowser
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoHome() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoSearch() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Refresh() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Refresh2(VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Application(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Parent(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Container(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TopLevelContainer(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Type(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Left(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Left(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Top(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Top(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Width(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Width(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Height(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Height(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_LocationName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Busy(VARIANT_BOOL*) override { return E_NOTIMPL; }
  // IWebBrowserApp
  HRESULT STDMETHODCALLTYPE Quit() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClientToWindow(int*, int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PutProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProperty(BSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HWND(SHANDLE_PTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FullName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Path(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_StatusBar(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusText(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_StatusText(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ToolBar(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ToolBar(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MenuBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_MenuBar(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FullScreen(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_FullScreen(VARIANT_BOOL) override { return E_NOTIMPL; }
  // IWebBrowser2
  HRESULT STDMETHODCALLTYPE Navigate2(VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryStatusWB(OLECMDID, OLECMDF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExecWB(OLECMDID, OLECMDEXECOPT, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ShowBrowserBar(VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReadyState(READYSTATE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Offline(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Silent(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Silent(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RegisterAsBrowser(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RegisterAsBrowser(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RegisterAsDropTarget(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RegisterAsDropTarget(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TheaterMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_TheaterMode(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AddressBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AddressBar(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Resizable(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Resizable(VARIANT_BOOL) override { return E_NOTIMPL; }
};

// A single static factory: AddRef and Release return fixed values and it is never deleted.
class FakeFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return *out = nullptr, E_NOINTERFACE;
    *out = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The new browser starts at 1, the query adds one and the Release takes it back, so the caller
  // holds the only reference; a failed query leaves the count at 0 and the browser is deleted.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (gFake.createFails) {
      Log("create-failed");
      return REGDB_E_CLASSNOTREG;
    }
    Log("created");
    FakeBrowser* browser = new FakeBrowser();
    HRESULT result = browser->QueryInterface(iid, out);
    browser->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};
FakeFactory gFactory;

// The stand-in takes the browser's place for this process while it is registered.
struct StandIn {
  DWORD cookie = 0;
  // False when the class id cannot be found or the registration fails; the destructor then has
  // nothing to revoke.
  bool ok = false;
  explicit StandIn(const FakeSettings& settings) {
    gFake = settings;
    gLog.clear();
    gDocumentCalls = 0;
    gBrowserDestroyed = gDocumentDestroyed = false;
    gLoadedPage.clear();
    CLSID id;
    ok = SUCCEEDED(CLSIDFromProgID(L"Shell.Explorer", &id)) &&
         SUCCEEDED(CoRegisterClassObject(id, &gFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
  }
  ~StandIn() {
    if (ok) CoRevokeClassObject(cookie);
  }
};

// ---- a dialog-like parent with a text control ------------------------------------------------

int gAppMessages = 0;

// Counts WM_APP messages, so a test can tell whether a wait dispatched the thread's messages.
LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) gAppMessages++;
  return DefWindowProcA(window, message, wParam, lParam);
}

struct Dialog {
  HWND parent = nullptr;
  HWND control = nullptr;
  // A 500x400 parent with a multiline edit control, id 103, at 20,30 sized 300x200; later Dialogs
  // find the class already registered and the failing RegisterClassA result is ignored.
  Dialog() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ParentProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KivTestParent";
    RegisterClassA(&windowClass);
    parent = CreateWindowExA(0, "KivTestParent", "parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 500, 400, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
    control = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 20, 30, 300, 200, parent,
                              reinterpret_cast<HMENU>(103), GetModuleHandleA(nullptr), nullptr);
  }
  // Destroying the parent destroys its children too, including any window the view placed on it.
  ~Dialog() { DestroyWindow(parent); }
  std::string ControlText() const {
    char text[4096] = {};
    GetWindowTextA(control, text, sizeof(text));
    return text;
  }
};

// Converts the window's screen rectangle into its parent's client coordinates; the two corners are
// mapped as two points.
RECT ChildRect(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool SameRect(const RECT& r, int left, int top, int right, int bottom) {
  return r.left == left && r.top == top && r.right == right && r.bottom == bottom;
}

// ANSI to UTF-16 to UTF-8; each UTF-16 unit becomes at most three UTF-8 bytes, so n * 3 + 1 bytes
// always suffice.
std::string Utf8FromAnsi(const std::string& ansi) {
  std::wstring wide(ansi.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide.data(), int(wide.size()));
  std::string utf8(n * 3 + 1, '\0');
  int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, utf8.data(), int(utf8.size()), nullptr, nullptr);
  utf8.resize(m);
  return utf8;
}

// The style line expected before "<html>" in the first page; the second page in the view test is
// expected without it.
const char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
// The head that declares UTF-8, expected right after "<html>" in each page.
const char kHead[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";

// ---- the site object --------------------------------------------------------------------------

TEST_CASE(SiteGivesItsFourInterfacesInSlotOrderAndNothingElse) {
  Dialog dialog;
  // Create hands back one reference, so the counts below start at 1.
  HtmlSite* site = HtmlSite::Create(dialog.parent);
  CHECK(site != nullptr);
  struct Slot {
    const IID* iid;
    int slot;
  };
  // The expected layout: IUnknown and IOleClientSite at the object's start, then one pointer
  // further for each of the other three interfaces.
  const Slot slots[] = {{&IID_IUnknown, 0}, {&IID_IOleClientSite, 0}, {&IID_IOleInPlaceSite, 1},
                        {&IID_IOleInPlaceFrame, 2}, {&IID_IDispatch, 3}};
  void* base = static_cast<IOleClientSite*>(site);
  // Starts at the reference from Create; the five successful queries bring it to 6.
  ULONG expected = 1;
  for (const Slot& s : slots) {
    void* p = nullptr;
    CHECK_EQ(site->QueryInterface(*s.iid, &p), S_OK);
    CHECK(p == static_cast<char*>(base) + s.slot * sizeof(void*));
    expected++;
  }
  // Each query added a reference: AddRef and Release report the count.
  CHECK_EQ(site->AddRef(), expected + 1);
  CHECK_EQ(site->Release(), expected);
  // Interfaces the site does not have, including the base ones it is not asked for by name.
  for (const IID* other : {&IID_IOleObject, &IID_IOleWindow, &IID_IOleInPlaceUIWindow, &IID_IOleContainer,
                           &IID_IWebBrowser2, &IID_IPersistStreamInit}) {
    // Preset to a non-null value to prove that a failed query writes null.
    void* p = reinterpret_cast<void*>(1);
    CHECK_EQ(site->QueryInterface(*other, &p), E_NOINTERFACE);
    CHECK(p == nullptr);
  }
  CHECK_EQ(site->QueryInterface(IID_IOleClientSite, nullptr), E_POINTER);
  CHECK_EQ(site->AddRef(), expected + 1);  // the failed queries added nothing
  // Releasing through each interface pointer counts down to destruction, which releases the
  // browser object the site holds.
  bool browserGone = false;
  // The site releases this object when its own count reaches 0.
  site->browserObject = new CountedUnknown(&browserGone);
  IOleInPlaceFrame* frame = static_cast<IOleInPlaceFrame*>(site);
  IDispatch* dispatch = static_cast<IDispatch*>(site);
  IOleInPlaceSite* inPlace = static_cast<IOleInPlaceSite*>(site);
  // Starts at 7 after the AddRef above; releases go through dispatch (7 to 6), frame (6 to 5),
  // in-place site (5 to 4) and so on down to 1, so every interface pointer decrements the same
  // count.
  ULONG count = expected + 1;
  while (count > 1) {
    IUnknown* through = count % 3 == 0 ? static_cast<IUnknown*>(frame) : count % 3 == 1 ? static_cast<IUnknown*>(dispatch)
                                                                                       : static_cast<IUnknown*>(inPlace);
    CHECK_EQ(through->Release(), count - 1);
    count--;
  }
  CHECK(!browserGone);
  // The last reference goes through the client site; only then is the browser object released.
  CHECK_EQ(static_cast<IOleClientSite*>(site)->Release(), 0u);
  CHECK(browserGone);
}

TEST_CASE(SiteOperationsGiveTheDocumentedResults) {
  Dialog dialog;
  // The site is created on the edit control, so GetWindow must answer with that control.
  HtmlSite* site = HtmlSite::Create(dialog.control);
  IOleClientSite* client = site;
  IOleInPlaceSite* inPlace = site;
  IOleInPlaceFrame* frame = site;
  IDispatch* dispatch = site;

  // IOleClientSite
  IMoniker* moniker = nullptr;
  // Preset to a non-null value to prove GetContainer nulls it on failure.
  IOleContainer* container = reinterpret_cast<IOleContainer*>(1);
  CHECK_EQ(client->SaveObject(), E_NOTIMPL);
  CHECK_EQ(client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_OBJREL, &moniker), E_NOTIMPL);
  CHECK_EQ(client->GetContainer(&container), E_NOINTERFACE);
  CHECK(container == nullptr);
  CHECK_EQ(client->ShowObject(), S_OK);
  CHECK_EQ(client->OnShowWindow(TRUE), S_OK);
  CHECK_EQ(client->RequestNewObjectLayout(), E_NOTIMPL);

  // IOleInPlaceSite
  HWND window = nullptr;
  CHECK_EQ(inPlace->GetWindow(&window), S_OK);
  CHECK(window == dialog.control);
  CHECK_EQ(inPlace->ContextSensitiveHelp(TRUE), E_NOTIMPL);
  CHECK_EQ(inPlace->CanInPlaceActivate(), S_OK);
  CHECK_EQ(inPlace->OnInPlaceActivate(), S_OK);
  CHECK_EQ(inPlace->OnUIActivate(), S_OK);
  SIZE extent = {1, 1};
  CHECK_EQ(inPlace->Scroll(extent), E_NOTIMPL);
  CHECK_EQ(inPlace->OnUIDeactivate(FALSE), E_NOTIMPL);
  CHECK_EQ(inPlace->OnInPlaceDeactivate(), S_OK);
  CHECK_EQ(inPlace->DiscardUndoState(), E_NOTIMPL);
  CHECK_EQ(inPlace->DeactivateAndUndo(), E_NOTIMPL);
  RECT r = {0, 0, 5, 5};
  CHECK_EQ(inPlace->OnPosRectChange(&r), S_OK);

  // IOleInPlaceFrame
  window = nullptr;
  CHECK_EQ(frame->GetWindow(&window), S_OK);
  CHECK(window == dialog.control);
  CHECK_EQ(frame->ContextSensitiveHelp(FALSE), E_NOTIMPL);
  BORDERWIDTHS widths = {};
  OLEMENUGROUPWIDTHS groups = {};
  CHECK_EQ(frame->GetBorder(&r), E_NOTIMPL);
  CHECK_EQ(frame->RequestBorderSpace(&widths), E_NOTIMPL);
  CHECK_EQ(frame->SetBorderSpace(&widths), E_NOTIMPL);
  CHECK_EQ(frame->SetActiveObject(nullptr, nullptr), E_NOTIMPL);
  CHECK_EQ(frame->InsertMenus(nullptr, &groups), E_NOTIMPL);
  CHECK_EQ(frame->SetMenu(nullptr, nullptr, nullptr), E_NOTIMPL);
  CHECK_EQ(frame->RemoveMenus(nullptr), E_NOTIMPL);
  CHECK_EQ(frame->SetStatusText(L"status"), S_OK);
  CHECK_EQ(frame->EnableModeless(TRUE), E_NOTIMPL);
  MSG message = {};
  CHECK_EQ(frame->TranslateAccelerator(&message, 0), S_OK);

  // IDispatch: no type information, no names, no members.
  UINT infoCount = 7;
  ITypeInfo* info = nullptr;
  CHECK_EQ(dispatch->GetTypeInfoCount(&infoCount), E_NOTIMPL);
  CHECK_EQ(dispatch->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  LPOLESTR names[2] = {const_cast<LPOLESTR>(L"Anything"), const_cast<LPOLESTR>(L"Else")};
  DISPID ids[2] = {5, 6};
  // DISP_E_UNKNOWNNAME, with only the first identifier set to DISPID_UNKNOWN.
  CHECK_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  CHECK_EQ(ids[0], DISPID_UNKNOWN);
  CHECK_EQ(ids[1], 6);  // only the first identifier is set
  DISPPARAMS none = {};
  VARIANT result;
  VariantInit(&result);
  CHECK_EQ(dispatch->Invoke(-5512 /* the download-control ambient property */, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
           DISP_E_MEMBERNOTFOUND);
  CHECK_EQ(dispatch->Invoke(0, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);

  // Once the host window is gone, GetWindow answers false without a window.
  DestroyWindow(dialog.control);
  window = reinterpret_cast<HWND>(1);
  CHECK_EQ(inPlace->GetWindow(&window), S_FALSE);
  CHECK(window == nullptr);
  window = reinterpret_cast<HWND>(1);
  CHECK_EQ(frame->GetWindow(&window), S_FALSE);
  CHECK(window == nullptr);
  // Reaching 0 here shows that none of the calls above kept a reference.
  CHECK_EQ(client->Release(), 0u);
}

TEST_CASE(SiteWindowContextDescribesTheHostWindow) {
  Dialog dialog;
  HtmlSite* site = HtmlSite::Create(dialog.control);
  IOleInPlaceSite* inPlace = site;
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = reinterpret_cast<IOleInPlaceUIWindow*>(1);
  // Preset to 9s so the checks prove both rectangles were written.
  RECT position = {9, 9, 9, 9}, clip = {9, 9, 9, 9};
  OLEINPLACEFRAMEINFO info;
  // Filled with 0x5A so each field checked below must have been written by the site.
  memset(&info, 0x5A, sizeof(info));
  CHECK_EQ(inPlace->GetWindowContext(&frame, &document, &position, &clip, &info), S_OK);
  CHECK(frame == static_cast<IOleInPlaceFrame*>(site));
  CHECK(document == nullptr);
  RECT client;
  GetClientRect(dialog.control, &client);
  // Position and clip are both the host window's whole client area, at 0,0.
  CHECK(SameRect(position, 0, 0, client.right, client.bottom));
  CHECK(SameRect(clip, 0, 0, client.right, client.bottom));
  // The edit control is 300x200, so its client area is well above these bounds; a zero or tiny
  // rectangle cannot pass.
  CHECK(client.right > 250 && client.bottom > 150);
  CHECK_EQ(info.cb, sizeof(OLEINPLACEFRAMEINFO));
  CHECK_EQ(info.fMDIApp, FALSE);
  CHECK(info.hwndFrame == dialog.control);
  CHECK(info.haccel == nullptr);
  CHECK_EQ(info.cAccelEntries, 0u);
  // The frame came with a reference of its own.
  CHECK_EQ(frame->Release(), 1u);
  CHECK_EQ(inPlace->Release(), 0u);
}

// ---- the view with the stand-in browser -------------------------------------------------------

TEST_CASE(ViewEmbedsTheBrowserAndLoadsThePage) {
  Dialog dialog;
  // Default settings: the document appears at the second get_Document call.
  StandIn standIn({});
  CHECK(standIn.ok);
  {
    HtmlView view;
    // An ANSI "é", a blank line, a double blank and a single line break, each of which the page
    // conversion treats differently.
    std::string text = "Welcome to caf\xE9.\r\n\r\nTwo  blanks\r\nand a line";
    std::string owned = text;
    ShowHtmlText(view, GetModuleHandleA(nullptr), dialog.control, owned.c_str());
    owned.assign(owned.size(), 'x');  // the caller's text may go after the call
    CHECK_EQ(view.loaded, 1);
    CHECK(view.webBrowser != nullptr && view.site != nullptr);
    // Create, set the site, init, activate in place, show, activate the UI, go offline, load
    // about:blank, then load the page into the document and size the browser.
    CHECK_STR(gLog,
              "created SetClientSite InitNew DoVerb(-5) DoVerb(-1) DoVerb(-4) put_Offline(on) "
              "Navigate(about:blank) document.InitNew document.Load SetObjectRects");
    // The browser is activated in the view's own window, not in the dialog.
    CHECK(gActivationParent == view.hostWindow);
    CHECK_EQ(gDocumentCalls, 2);  // asked again until it appeared
    CHECK(gDocumentDestroyed);    // the view kept no reference to it
    // The page: UTF-8 behind a byte-order mark, the style line, the charset head, the converted text.
    std::string page = std::string(kStyle) + "<html>" + kHead +
                       "Welcome to caf\xE9.<br>Two &nbsp;blanks\r\nand a line</html>";
    // The page is sent as UTF-8 after the byte-order mark EF BB BF, so "é" arrives in its UTF-8
    // form.
    CHECK_STR(gLoadedPage, "\xEF\xBB\xBF" + Utf8FromAnsi(page));

    // The view's window lies over the control, one pixel narrower on each side; the control hides.
    HWND host = view.hostWindow;
    char className[64] = {};
    GetClassNameA(host, className, sizeof(className));
    CHECK_STR(className, "KivHtmlClassName");
    CHECK(GetParent(host) == dialog.parent);
    CHECK(IsWindowVisible(host));
    CHECK(!IsWindowVisible(dialog.control));
    // The edit control spans 20..320 horizontally; the view's window spans 21..319 at the same top
    // and bottom.
    CHECK(SameRect(ChildRect(host), 21, 30, 319, 230));
    CHECK(GetWindowLongPtrA(host, GWLP_ID) == 0);
    // The class style the view's window class is expected to have.
    CHECK_EQ(GetClassLongA(host, GCL_STYLE), 0x828);
    // The browser was sized to the window as it was created, and follows it.
    CHECK(SameRect(gLastObjectRect, 0, 0, 298, 200));
    // Resizing the host window alone must reach the browser through SetObjectRects.
    MoveWindow(host, 21, 30, 150, 90, TRUE);
    CHECK(SameRect(gLastObjectRect, 0, 0, 150, 90));

    // The next text replaces window, site and browser; the old ones are torn down in order.
    gLog.clear();
    ShowHtmlText(view, GetModuleHandleA(nullptr), dialog.control, "<p>Second</p>");
    // Only the part before the new browser's creation is the teardown; Close(1) asks the control
    // to close without saving.
    CHECK_STR(gLog.substr(0, gLog.find(" created")),
              "Close(1) SetClientSite(none) site=3 UIDeactivate InPlaceDeactivate site=1");
    CHECK(!IsWindow(host));
    CHECK(view.hostWindow != host && IsWindow(view.hostWindow));
    CHECK_STR(gLoadedPage, "\xEF\xBB\xBF<html>" + std::string(kHead) + "<p>Second</p></html>");
    // The view gave up its last reference to the first browser during the teardown.
    CHECK(gBrowserDestroyed);  // the first browser is gone

    // The log takes the pane: the window goes, the browser with it.
    gBrowserDestroyed = false;
    gLog.clear();
    view.DestroyHostWindow();
    CHECK_STR(gLog, "Close(1) SetClientSite(none) site=3 UIDeactivate InPlaceDeactivate site=1");
    CHECK(gBrowserDestroyed);
    CHECK(view.hostWindow == nullptr && view.site == nullptr && view.webBrowser == nullptr);
    // The view's OLE initialisation is not undone when only the window goes.
    CHECK(view.oleInitialised == 1);
  }
}

TEST_CASE(ViewForgetsAWindowThatWentWithItsDialog) {
  StandIn standIn({});
  // The view outlives the dialog it shows text in.
  HtmlView view;
  {
    Dialog dialog;
    ShowHtmlText(view, GetModuleHandleA(nullptr), dialog.control, "text");
    CHECK_EQ(view.loaded, 1);
    gLog.clear();
  }  // the dialog goes with its children
  // The dialog's destruction took the host window, and the view tore the browser down in the same
  // order as when it replaces it.
  CHECK_STR(gLog, "Close(1) SetClientSite(none) site=3 UIDeactivate InPlaceDeactivate site=1");
  CHECK(gBrowserDestroyed);
  CHECK(view.hostWindow == nullptr && view.site == nullptr && view.webBrowser == nullptr);
  // Showing again in another dialog works as the first time.
  Dialog second;
  // The view must not hold on to the window of the first dialog.
  ShowHtmlText(view, GetModuleHandleA(nullptr), second.control, "again");
  CHECK_EQ(view.loaded, 1);
  CHECK(GetParent(view.hostWindow) == second.parent);
}

// ---- the fallback to plain text ---------------------------------------------------------------

struct FallbackCase {
  const char* what;
  FakeSettings settings;
};

TEST_CASE(ViewFallsBackToPlainTextWhenThePageCannotBeShown) {
  // One case where the browser cannot be created, one where the document refuses the page.
  FakeSettings noBrowser, loadFails;
  noBrowser.createFails = true;
  loadFails.loadFails = true;
  const FallbackCase cases[] = {{"no browser control", noBrowser}, {"the document refuses the page", loadFails}};
  for (const FallbackCase& c : cases) {
    printf("  case: %s\n", c.what);
    Dialog dialog;
    StandIn standIn(c.settings);
    HtmlView view;
    ShowHtmlText(view, GetModuleHandleA(nullptr), dialog.control, "First para\r\nsame para\r\n\r\nSecond  para");
    CHECK_EQ(view.loaded, 0);
    CHECK(view.hostWindow == nullptr);
    CHECK(FindWindowExA(dialog.parent, nullptr, "KivHtmlClassName", nullptr) == nullptr);
    CHECK(IsWindowVisible(dialog.control));
    // Plain text: a single line break joins lines with a space, a blank line becomes one line
    // break, and double blanks shrink to one.
    CHECK_STR(dialog.ControlText(), "First para same para\r\nSecond para");
    // Markup goes through the same fallback: tags are removed, &nbsp; becomes a blank, each
    // paragraph end adds a blank line, <br> becomes a line break and the style content is dropped.
    ShowHtmlText(view, GetModuleHandleA(nullptr), dialog.control,
                 "<p>License&nbsp;terms</p><p>Line<br>break</p><style>p{}</style>");
    CHECK_STR(dialog.ControlText(), "License terms\r\n\r\nLine\r\nbreak\r\n\r\n");
    // When the load failed, the browser that had been created is released.
    if (c.settings.loadFails) CHECK(gBrowserDestroyed);
  }
}

TEST_CASE(PageLoadGivesUpWhenTheDocumentNeverAppears) {
  // The wait is bounded and keeps the thread's windows served while it lasts.
  CHECK_EQ(kDocumentWaitMs, 10000u);
  FakeSettings never;
  // get_Document never gives a document.
  never.documentAfter = -1;
  StandIn standIn(never);
  Dialog dialog;
  IUnknown* object = nullptr;
  CLSID id;
  CLSIDFromProgID(L"Shell.Explorer", &id);
  // With the factory registered, this creation reaches the fake browser.
  CHECK_EQ(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IWebBrowser2, reinterpret_cast<void**>(&object)), S_OK);
  // The query for IWebBrowser2 answered with the IWebBrowser2 part of the fake, so the pointer is
  // reinterpreted, not converted from IUnknown.
  IWebBrowser2* browser = static_cast<IWebBrowser2*>(static_cast<void*>(object));
  IStream* stream = nullptr;
  // An empty memory stream; its content does not matter, since no document ever comes to read it.
  CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  // Posted first and counted from 0 afterwards, so the count of 1 below can only come from a
  // dispatch during the wait.
  PostMessageA(dialog.parent, WM_APP, 0, 0);
  gAppMessages = 0;
  DWORD start = GetTickCount();
  // A 400 ms bound, so this part of the test stays short.
  CHECK(!LoadStream(browser, stream, 400));
  DWORD took = GetTickCount() - start;
  printf("  gave up after %lu ms and %d attempts\n", took, gDocumentCalls);
  // At least the bound, with a generous upper limit for a busy machine.
  CHECK(took >= 400 && took < 5000);  // bounded (with room for a loaded machine)
  CHECK_EQ(gAppMessages, 1);
  CHECK(gDocumentCalls > 2 && gDocumentCalls < 400);  // it waits for messages, it does not spin
  stream->Release();
  browser->Release();
  // The browser went with this last release, so LoadStream kept no reference to it.
  CHECK(gBrowserDestroyed);

  // The whole view with the real bound: the dialog is back after ten seconds, with plain text.
  HtmlView view;
  PostMessageA(dialog.parent, WM_APP, 0, 0);
  gAppMessages = 0;
  start = GetTickCount();
  // The full view uses kDocumentWaitMs, so this call takes about ten seconds before falling back.
  ShowHtmlText(view, GetModuleHandleA(nullptr), dialog.control, "Never shown  as HTML");
  took = GetTickCount() - start;
  printf("  view fell back after %lu ms\n", took);
  CHECK(took >= kDocumentWaitMs && took < kDocumentWaitMs + 5000);
  CHECK_EQ(gAppMessages, 1);
  CHECK_EQ(view.loaded, 0);
  CHECK(view.hostWindow == nullptr);
  // The double blank is reduced, as in the other fallback cases.
  CHECK_STR(dialog.ControlText(), "Never shown as HTML");
  CHECK(gBrowserDestroyed);
}

TEST_CASE(ViewWithThisSystemsOwnBrowserControl) {
  // No stand-in: whatever this system offers. Wine here has no browser engine, so the text must
  // arrive as plain text; a system with one shows the page.
  Dialog dialog;
  HtmlView view;
  DWORD start = GetTickCount();
  ShowHtmlText(view, GetModuleHandleA(nullptr), dialog.control, "<b>Bold</b> and  plain");
  DWORD took = GetTickCount() - start;
  printf("  loaded=%d after %lu ms\n", view.loaded, took);
  // Only the plain-text result can be checked; a shown page is not inspected.
  if (!view.loaded) CHECK_STR(dialog.ControlText(), "Bold and plain");
  CHECK(took <= kDocumentWaitMs + 5000);
}

// ---- the system-folder library loader ----------------------------------------------------------

TEST_CASE(SystemLibrariesComeFromTheSystemFolderOnly) {
  // Loading by a bare name from the system folder works, as does finding an export in it.
  SystemLibrary automation = LoadSystemLibrary("oleaut32.dll");
  CHECK(automation != nullptr);
  CHECK(SystemLibraryFunction(automation, "SysAllocString") != nullptr);
  CHECK(SystemLibraryFunction(automation, "NoSuchExport") == nullptr);
  FreeSystemLibrary(automation);
  // An absolute path, a parent-relative path, a forward slash, a drive-relative name and an empty
  // name are all refused.
  for (const char* name : {"C:\\windows\\system32\\oleaut32.dll", "..\\oleaut32.dll", "sub/oleaut32.dll", "c:oleaut32.dll", ""})
    CHECK(LoadSystemLibrary(name) == nullptr);
  // A library planted in the current folder (a copy of this program) is not taken.
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof(self));
  // A copy of this program, named as a library, in the current folder.
  CHECK(CopyFileA(self, "kivplanted.dll", FALSE));
  HMODULE planted = LoadLibraryA(".\\kivplanted.dll");
  CHECK(planted != nullptr);  // the file is loadable by its path
  if (planted) FreeLibrary(planted);
  // Even with a matching file in the current folder, the bare name does not load it.
  CHECK(LoadSystemLibrary("kivplanted.dll") == nullptr);
  DeleteFileA("kivplanted.dll");
}

}  // namespace

int main() {
  // OLE is initialised once on this thread for every case; the views and the fake's registration
  // all run on it.
  OleInitialize(nullptr);
  int result = check::RunAllTests();
  OleUninitialize();
  return result;
}
