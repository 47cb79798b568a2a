// The game window's name and title (the window itself opens only with RECOMP_FB_WINDOW).
#pragma once
#include <cstdint>
#include <string>

void xbox_FramebufferWindowSetGameName(const char* name);
// Title from the image certificate (UTF-16, up to `count` characters); ignored once a game name is set.
void xbox_FramebufferWindowSetTitle(const uint16_t* title, int count);
// The text the window shows in its caption.
std::string xbox_FramebufferWindowTitle();
