// The console's hardware abstraction services.
#pragma once
#include <cstdint>

extern uint32_t g_av_display_mode;
extern uint32_t g_av_saved_data_address;

// Direct implementations (host values).
uint32_t xbox_HalReadSMBusValue(uint32_t slave, uint32_t command, uint32_t read_word, uint32_t* data);
uint32_t xbox_HalWriteSMBusValue(uint32_t slave, uint32_t command, uint32_t write_word, uint32_t value);
void xbox_HalReadWritePCISpace(uint32_t bus, uint32_t slot, uint32_t reg, uint8_t* buffer, uint32_t length,
                               uint32_t write);
void xbox_AvSetDisplayMode(uint32_t step, uint32_t mode, uint32_t format, uint32_t pitch, uint32_t frame_buffer);
void xbox_AvSendTVEncoderOption(uint32_t option, uint32_t param, uint32_t* result);
uint32_t xbox_AvGetSavedDataAddress();
void xbox_AvSetSavedDataAddress(uint32_t address);
void xbox_WRITE_PORT_BUFFER_USHORT(uint32_t port, const uint16_t* buffer, uint32_t count);
void xbox_WRITE_PORT_BUFFER_ULONG(uint32_t port, const uint32_t* buffer, uint32_t count);

// The translated code's IN and OUT instructions. Port 0x80C0 bit 5 follows the emulated vertical
// blank; other ports read 0 and ignore writes (each new port is reported once, up to 32).
uint32_t xbox_PortIn(uint32_t port, uint32_t size);
void xbox_PortOut(uint32_t port, uint32_t value, uint32_t size);

// The game window's frame-buffer operations, called by AvSetDisplayMode (set, then start): the
// window module installs xbox_FramebufferWindowSet and xbox_FramebufferWindowStart here.
void xbox_HalSetWindowHooks(void (*set)(uint32_t va, uint32_t pitch), int (*start)());
