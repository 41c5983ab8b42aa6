#pragma once
// The picture of the user's keyboard: one item per physical key at its
// layout rectangle, for picking keys, painting colours, previewing light
// effects and showing music colours.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kelvo/control.h"

namespace kelvo {

class Canvas;
class Image;
class CKeyboardTips;
namespace controls {
class KeyRings;
}

// One key of the view. Owned by the view; the owner reads it through
// GetKeyItems.
struct KEY_INFO {
  int index = 0;
  unsigned long code = 0;
  std::wstring name;
  std::wstring desc;
  std::wstring tipTitle;
  std::wstring tipText;
  CRect rect;  // relative to the keyboard picture's top-left corner
  int check = 0;
  COLORREF color = 0x00E1FF;
  std::shared_ptr<Image> icon;
  int iconWidth = 0;
  int iconHeight = 0;
  // What the key does now when the owner reassigned it, shown on its cap
  // under the legend: a short label, or the function's icon.
  std::wstring capLabel;
  std::shared_ptr<Image> capIcon;
};

class KeyboardCtrl : public MPanel {
 public:
  enum Mode : int {
    MODE_NONE = 100,
    MODE_CUSTOM = 101,
    MODE_LIGHT_PREVIEW = 102,
    MODE_USER_LIGHT = 103,
    MODE_MUSIC = 104,
  };

  KeyboardCtrl(MObject* parent, unsigned id, CRect rect, int visible);
  ~KeyboardCtrl() override;
  const wchar_t* GetClassNameW() const override { return L"KeyboardCtrl"; }

  void InitControl(PaintManager* manager) override;
  void SetControlRect(CRect rect) override;
  void DrawControl(Canvas& dc, CRect clip) override;
  int OnControlMouseMove(unsigned flags, CPoint pt) override;
  int OnControlLButtonDown(unsigned flags, CPoint pt) override;
  int OnControlLButtonUp(unsigned flags, CPoint pt) override;
  int OnControlRButtonDown(unsigned flags, CPoint pt) override;
  int OnControlRButtonUp(unsigned flags, CPoint pt) override;
  // Focused: the arrows move the selected key to its nearest neighbour
  // that way; the ring and Enter (a click) are on the selected key.
  int OnControlKeyDown(unsigned vk, unsigned repeat, unsigned modifiers) override;
  CRect FocusRect() const override;
  int OnControlTimer() override;
  void SetUpdate(int valid, unsigned long colour) override;
  bool PaintsOpaque() const override;
  bool PaintPieces(Canvas& dc, const std::vector<CRect>& pieces) override;
  long OnControlUpdate(CRect rect, int redraw, MControl* control) override;

  // ---- picture ----
  // A file of the skin directory; a missing file leaves no picture.
  void SetKeyboardImage(const std::wstring& file);
  bool HasKeyboardImage() const { return keyboardImage_ != nullptr; }
  void SetWidthAndHeight(int width, int height);
  CRect GetRealRect(CRect rect) const;

  // ---- items ----
  int AddKeyItem(const wchar_t* name, const wchar_t* desc, unsigned long code, CRect rect, const std::wstring& icon);
  void ClearItem();
  std::vector<KEY_INFO*> GetKeyItems() const;
  int GetItemCount() const;

  // ---- modes, checks, colours ----
  void SetKeyboardCtrlMode(int mode);
  int GetKeyboardCtrlMode() const { return mode_; }
  void SetKeyCheck(unsigned long code, int check);
  void ResetAllItemCheck();
  void ResetAllItemCheck(int value);
  int GetCheckItemCount() const;
  void SetSelectItem(int index);
  int GetSelectItem() const { return selected_; }
  int GetHoverItem() const { return hover_; }
  void SetKeyColor(unsigned long code, unsigned long color);
  unsigned long GetKeyColor(unsigned long code) const;
  void ResetAllItemsColor(unsigned long color);
  void SetAllSelectColor(unsigned long color);
  void SetLightModeColor(int white, unsigned long color);
  void SetCustomColor(unsigned long color) { customColor_ = color; }
  void SetMusicBrightness(int brightness);
  void SetLightModeData(const unsigned char* data, int length);
  void SetLightSpeed(int speed);
  int GetTicksPerFrame() const { return ticksPerFrame_; }
  int GetFrame() const;
  int GetFrameCount() const;
  // Brightness of a key in the preview's current frame (255 without data).
  int GetKeyBrightness(int index) const;

  // ---- texts and tips ----
  void SetKeyDesc(unsigned long code, const std::wstring& text);
  void SetTipKey(unsigned long code, const std::wstring& tipTitle, const std::wstring& tipText);
  void ResetTipKey();
  // The cap of the first key with code shows label, or the icon (a file of
  // the skin directory) when one is given; both empty clear it. The owner
  // repaints.
  void SetKeyCap(unsigned long code, const std::wstring& label, const std::wstring& icon);
  void ResetKeyCaps();
  // Where a cap's label or icon goes in a key's rectangle: under the legend.
  static CRect CapRect(const CRect& key);
  void EnableFrameSelect(int enable) { frameSelectEnabled_ = enable; }
  void EnableKBTips(bool enable) { tipsEnabled_ = enable; }
  unsigned long GetCurrentKeyValue() const { return currentCode_; }
  void SetTips(const KEY_INFO* item, CRect keyRect, bool show);
  CKeyboardTips* GetTipsWindow() const { return tips_.get(); }

  // ---- geometry (window coordinates) ----
  // A key's window rectangle: its rect moved by the picture offset and the
  // control's origin; empty for an empty or absurd rectangle.
  CRect KeyWindowRect(const KEY_INFO& key) const;
  // First key whose window rectangle holds pt, -1 for none.
  int KeyAt(CPoint pt) const;
  bool IsDragging() const { return dragging_ != 0; }
  // In user light mode a left-button drag paints every key it crosses with
  // the custom colour (reported as NOTIFY_COLOR_CHANGED per key); a press
  // and release on one key toggles it.
  bool IsPainting() const { return stroke_; }
  // The rubber band, normalised; empty when narrower or lower than 6 pixels.
  CRect BandRect() const;
  // Shows what changed in the keys' outlines since they were last drawn:
  // only those keys are drawn again, and only their outlines' rectangles
  // are repainted. Anything else (a new picture, a first paint, mode 100)
  // repaints the whole view. Any thread.
  void UpdateKeys();

 private:
  void RenderPicture(Canvas& layer, const CRect& slot);
  // The cache's part at target (window coordinates) onto dc, within dc's clip.
  void CopyShown(Canvas& dc, const CRect& target);
  // cacheHoldsBase: the cache is a copy of the picture layer apart from the
  // key outlines, so outlines can be redrawn ring by ring.
  void RenderKeys(Canvas& cache, const CRect& slot, bool cacheHoldsBase);
  ARGB KeyPen(const KEY_INFO& key) const;
  // The rings over the layer, for the keys as they stand; false when they
  // cannot be laid out over it. itemsLock_ held.
  bool PrepareRings(int ox, int oy);
  // The cache's rings brought to the pens shown, for all keys or for those
  // marked. itemsLock_ held.
  void SyncCache();
  bool LayOutIntoCache(const std::vector<char>& keys);
  void ForgetPending();
  // The pending keys' rings written straight into the window's buffer, with
  // what lies between their pieces. itemsLock_ held.
  bool LayOutPending(unsigned char* dst, int stride, const CRect& bounds);
  // The changed keys' pieces repainted with their new pens; false when the
  // cache cannot be brought up to date key by key. Window thread.
  bool DrawChangedKeys();
  void DrawKeyLabel(Canvas& cache, const KEY_INFO& key, const CRect& r);
  void DrawKeyCaps(Canvas& layer, int ox, int oy);
  void CalFrameSelect();
  void ClearBand();
  void Repaint();
  void RepaintOnChange(int oldHover, int oldSelected);
  void PaintKey(int index);
  KEY_INFO* FindLocked(unsigned long code) const;

  std::vector<KEY_INFO*> items_;
  mutable std::recursive_mutex itemsLock_;
  unsigned long currentCode_ = 0;
  COLORREF customColor_ = 0xFDA810;
  bool tipsEnabled_ = false;
  int itemCount_ = 0;
  int hover_ = -1;
  int selected_ = -1;
  std::shared_ptr<Image> keyboardImage_;
  int mode_ = MODE_NONE;
  int imageX_ = 6;
  int imageY_ = 6;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  double scale_ = 1.0;
  std::vector<unsigned char> lightData_;
  int frame_ = 0;
  int frameCount_ = 0;
  int musicBrightness_ = 255;
  int tick_ = 0;
  int ticksPerFrame_ = 0;
  int frameSelectEnabled_ = 0;
  int dragging_ = 0;
  bool pressedInside_ = false;  // left press began on this view
  bool stroke_ = false;         // the press became a painting drag
  CPoint dragStart_;
  CPoint dragCurrent_;
  std::unique_ptr<CKeyboardTips> tips_;
  std::map<std::wstring, std::shared_ptr<Image>> capIcons_;  // by file, loaded once
  const KEY_INFO* tipItem_ = nullptr;
  // Set by the tick thread once the periodic tick reaches the view.
  std::atomic<bool> ticked_{false};
  std::unique_ptr<controls::KeyRings> rings_;  // by item index; empty when stale
  CRect ringsFrame_;  // the picture's corner and the layer's size the rings were built for
  bool ringsUnderStale_ = false;
  // Each key's pen as the window was last given it, and as the cache shows
  // it; empty when the cache does not hold the picture layer with rings. A
  // frame reaches the window without the cache, which catches up when a
  // paint needs it. Guarded by itemsLock_.
  std::vector<ARGB> drawn_;
  std::vector<ARGB> cached_;
  // Keys whose new pens the window is still to be shown, the rectangles
  // (window coordinates) asked to repaint for them, and the parts of those
  // between the keys' pieces.
  std::vector<char> pending_;
  std::vector<CRect> pendingRects_;
  std::vector<CRect> pendingGaps_;
  // Background under the view with the picture over it (window thread only).
  std::unique_ptr<Canvas> base_;
  bool baseValid_ = false;
  // Own repaint requests whose cache mark is still to come.
  std::atomic<int> ownMarks_{0};
  bool cacheHoldsBase_ = false;
  const void* cacheSurface_ = nullptr;
};

}  // namespace kelvo
