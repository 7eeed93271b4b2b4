// The HTML view: the introduction in the start dialog and the license text are shown as HTML by
// the system's web browser control, embedded in a window of the view's own class laid over the
// dialog's text control; without the control the text goes into the dialog's control as plain
// text instead.
//
// Lifecycle of a holder (the module keeps two for the whole run, one per dialog):
//   created empty at start  ->  ShowHtmlText (window over the control, page loaded or fallback)
//   -> ShowHtmlText again (old window and browser replaced)  ->  DestroyHostWindow (the log takes
//   the pane; the dialog closing does the same)  ->  destruction at the end of the run (OLE
//   uninitialised if this holder initialised it).
#pragma once
#include <windows.h>
// (the OLE headers below need windows.h first)
#include <exdisp.h>
#include <ole2.h>

class HtmlSite;

// How long the page load waits for the browser's document to appear.
constexpr DWORD kDocumentWaitMs = 10000;

struct HtmlView {
  HINSTANCE instance = nullptr;         // the module that registers the window class
  HWND hostWindow = nullptr;            // the view's own child window, or none
  HtmlSite* site = nullptr;             // the OLE site of the embedded browser
  IWebBrowser2* webBrowser = nullptr;   // the browser's automation interface
  const char* text = nullptr;           // the text being shown (owned by the caller)
  unsigned char oleInitialised = 0;     // undone when the holder is destroyed
  unsigned char loaded = 0;             // the last display put the page into the browser

  HtmlView() = default;
  HtmlView(const HtmlView&) = delete;
  HtmlView& operator=(const HtmlView&) = delete;
  ~HtmlView();

  // Destroys the view's window (tearing the browser down with it); the control underneath stays
  // as it is. Nothing happens without a window.
  void DestroyHostWindow();
};

// The window class of the view's window.
extern const char kHtmlClassName[];

// Shows text (HTML, or plain text converted to HTML) over control, a text control of a dialog of
// module. The text stays the caller's; it may be freed after the call.
void ShowHtmlText(HtmlView& view, HINSTANCE module, HWND control, const char* text);

// Waits (at most waitMs, dispatching window messages meanwhile) for the browser's document, then
// loads the stream into it. True when the document took the stream.
bool LoadStream(IWebBrowser2* browser, IStream* stream, DWORD waitMs = kDocumentWaitMs);
