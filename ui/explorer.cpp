// The browser pane on wxWebView, with the bundled start page when a page cannot be loaded.

#include "ui/explorer.h"

namespace {

bool IsSchemeChar(wxUniChar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool IsLetter(wxUniChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool HasScheme(const wxString& address) {
  if (address.empty() || !IsLetter(address[0])) return false;
  size_t i = 1;
  while (i < address.length() && IsSchemeChar(address[i])) ++i;
  if (i >= address.length() || address[i] != ':') return false;
  // "host:8080" is a host and a port, not a scheme.
  return i + 1 >= address.length() || !(address[i + 1] >= '0' && address[i + 1] <= '9');
}

}  // namespace

wxString AddressWithScheme(const wxString& address) {
  if (address.empty() || HasScheme(address)) return address;
  return "http://" + address;
}

CExplorer1::~CExplorer1() {
  if (m_pView) m_pView->Unbind(wxEVT_WEBVIEW_ERROR, &CExplorer1::OnError, this);
}

wxString CExplorer1::GetClsid() { return "{8856F961-340A-11D0-A96B-00C04FD705A2}"; }

bool CExplorer1::Create(const wxString& windowName, long nStyle, const wxRect& rect,
                        wxWindow* pParent, wxWindowID nId) {
  if (m_pView || !wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) return false;
  wxWebView* pView = wxWebView::New(pParent, nId, wxWebViewDefaultURLStr, rect.GetPosition(),
                                    rect.GetSize(), wxWebViewBackendDefault, nStyle, windowName);
  if (!pView) return false;
  m_pView = pView;
  pView->Bind(wxEVT_WEBVIEW_ERROR, &CExplorer1::OnError, this);
  return true;
}

void CExplorer1::Navigate(const wxString& url, const wxVariant* /*pFlags*/,
                          const wxVariant* /*pTargetFrameName*/, const wxVariant* /*pPostData*/,
                          const wxVariant* /*pHeaders*/) {
  if (!m_pView) return;
  m_bFallbackShown = false;
  m_pView->LoadURL(AddressWithScheme(url));
}

void CExplorer1::OnError(wxWebViewEvent& event) {
  event.Skip();
  // A navigation replaced by another one is not a page that failed to load.
  if (event.GetInt() == wxWEBVIEW_NAV_ERR_USER_CANCELLED) return;
  if (!m_pView || m_bFallbackShown || m_strFallback.empty()) return;
  m_bFallbackShown = true;
  // The browser engine puts its own error page up once this event has been handled, so the
  // bundled page goes in after it, from the event queue. The queued call belongs to the
  // view itself and goes away with it.
  wxWebView* pView = m_pView.get();
  pView->CallAfter([pView, html = m_strFallback] { pView->SetPage(html, wxEmptyString); });
}
