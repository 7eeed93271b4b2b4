/*
 * Implements the COM site the embedded browser talks back to: one object answers for the client
 * site, in-place site, in-place frame and dispatch interfaces. Most methods report success or
 * E_NOTIMPL without acting; the ones with effect hand out the host window and its client
 * rectangle. Reference counting is shared by all interfaces, and the last Release destroys the
 * object along with its browser reference.
 */
#include "ui/win32/html_site.h"

#include <new>

// The nothrow new makes a failed allocation return nullptr instead of throwing; the object starts
// with one reference.
HtmlSite* HtmlSite::Create(HWND hostWindow) { return new (std::nothrow) HtmlSite(hostWindow); }

HtmlSite::~HtmlSite() {
  if (browserObject) browserObject->Release();
}

HRESULT HtmlSite::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // IUnknown and IOleClientSite give the same pointer, so querying any interface for IUnknown
  // yields one identity.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite))
    *out = static_cast<IOleClientSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceSite))
    *out = static_cast<IOleInPlaceSite*>(this);
  else if (IsEqualIID(iid, IID_IOleInPlaceFrame))
    *out = static_cast<IOleInPlaceFrame*>(this);
  else if (IsEqualIID(iid, IID_IDispatch))
    *out = static_cast<IDispatch*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Each successful query adds a reference that the caller must release.
  AddRef();
  return S_OK;
}

ULONG HtmlSite::AddRef() { return ULONG(InterlockedIncrement(&refCount)); }

ULONG HtmlSite::Release() {
  // The decremented value is returned from the local, since the members are gone after delete.
  LONG count = InterlockedDecrement(&refCount);
  if (count == 0) delete this;
  return ULONG(count);
}

// IOleClientSite
HRESULT HtmlSite::SaveObject() { return E_NOTIMPL; }
HRESULT HtmlSite::GetMoniker(DWORD, DWORD, IMoniker**) { return E_NOTIMPL; }
HRESULT HtmlSite::GetContainer(IOleContainer** container) {
  if (container) *container = nullptr;
  return E_NOINTERFACE;
}
HRESULT HtmlSite::ShowObject() { return S_OK; }
HRESULT HtmlSite::OnShowWindow(BOOL) { return S_OK; }
HRESULT HtmlSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// IOleWindow
HRESULT HtmlSite::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  // Once the host window is destroyed, the call still succeeds, returning S_FALSE and a null
  // window.
  if (IsWindow(hostWindow)) {
    *window = hostWindow;
    return S_OK;
  }
  *window = nullptr;
  return S_FALSE;
}
HRESULT HtmlSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// IOleInPlaceSite
HRESULT HtmlSite::CanInPlaceActivate() { return S_OK; }
HRESULT HtmlSite::OnInPlaceActivate() { return S_OK; }
HRESULT HtmlSite::OnUIActivate() { return S_OK; }

HRESULT HtmlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                   RECT* clip, OLEINPLACEFRAMEINFO* frameInfo) {
  if (frame) {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame handed out counts as a reference of its own, to be released by the caller.
    AddRef();
  }
  if (document) *document = nullptr;
  RECT client = {0, 0, 0, 0};
  // Position and clip are both the host's client rectangle, so the browser fills the whole client
  // area.
  GetClientRect(hostWindow, &client);
  if (position) *position = client;
  if (clip) *clip = client;
  if (frameInfo) {
    static_assert(sizeof(void*) != 4 || sizeof(OLEINPLACEFRAMEINFO) == 20, "frame information of 20 bytes");
    frameInfo->cb = sizeof(OLEINPLACEFRAMEINFO);  // 20 bytes in the 32-bit module
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = hostWindow;
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
  }
  return S_OK;
}

HRESULT HtmlSite::Scroll(SIZE) { return E_NOTIMPL; }
HRESULT HtmlSite::OnUIDeactivate(BOOL) { return E_NOTIMPL; }
HRESULT HtmlSite::OnInPlaceDeactivate() { return S_OK; }
HRESULT HtmlSite::DiscardUndoState() { return E_NOTIMPL; }
HRESULT HtmlSite::DeactivateAndUndo() { return E_NOTIMPL; }
HRESULT HtmlSite::OnPosRectChange(const RECT*) { return S_OK; }

// IOleInPlaceFrame
HRESULT HtmlSite::GetBorder(RECT*) { return E_NOTIMPL; }
HRESULT HtmlSite::RequestBorderSpace(const BORDERWIDTHS*) { return E_NOTIMPL; }
HRESULT HtmlSite::SetBorderSpace(const BORDERWIDTHS*) { return E_NOTIMPL; }
HRESULT HtmlSite::SetActiveObject(IOleInPlaceActiveObject*, const OLECHAR*) { return E_NOTIMPL; }
HRESULT HtmlSite::InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) { return E_NOTIMPL; }
HRESULT HtmlSite::SetMenu(HMENU, HOLEMENU, HWND) { return E_NOTIMPL; }
HRESULT HtmlSite::RemoveMenus(HMENU) { return E_NOTIMPL; }
HRESULT HtmlSite::SetStatusText(const OLECHAR*) { return S_OK; }
HRESULT HtmlSite::EnableModeless(BOOL) { return E_NOTIMPL; }
HRESULT HtmlSite::TranslateAccelerator(MSG*, WORD) { return S_OK; }

// IDispatch: no ambient properties; the browser keeps its own defaults.
HRESULT HtmlSite::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT HtmlSite::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT HtmlSite::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  // No name resolves: the first DISPID is set to unknown and the call fails, as Invoke does for
  // every id.
  if (ids && count > 0) ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
HRESULT HtmlSite::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}
