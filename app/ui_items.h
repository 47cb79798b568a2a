// Recorders for the overlay library's item hooks (set the library's TestEngineHookItems to use
// them).
#pragma once

namespace app {
extern void (*g_ui_item_add)(unsigned id, float x0, float y0, float x1, float y1);
extern void (*g_ui_item_info)(unsigned id, const char* label);
}  // namespace app

namespace app {
// Text lines of the panel: drawn, and reported to the item recorder (label = the text, the
// rectangle the line's).
void Say(const char* text);
void SayF(const char* fmt, ...);
void SayWrapped(const char* text);
// Reports the last item drawn as a text line.
void NoteItem(const char* text);
}  // namespace app

namespace app {
// The panel's combos, list entries, tabs and tree nodes: the library's own, reported to the item
// recorder with their labels.
bool UiCombo(const char* label, const char* preview);
bool UiSelectable(const char* label, bool selected);
bool UiTab(const char* label);
bool UiTree(const char* label);
}  // namespace app
