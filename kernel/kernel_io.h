// I/O manager: device objects, IRPs, device queues and share access on console structures.
#pragma once
#include <cstdint>

// RECOMP_IO_REQUESTS (on when it begins with '1'; read once): real driver calls and completion.
bool io_requests_enabled();

void ke_init_device_queue(uint32_t queue);
bool ke_insert_device_queue(uint32_t queue, uint32_t entry);
bool ke_insert_by_key_device_queue(uint32_t queue, uint32_t entry, uint32_t key);
uint32_t ke_remove_device_queue(uint32_t queue);
uint32_t ke_remove_by_key_device_queue(uint32_t queue, uint32_t key);
bool ke_remove_entry_device_queue(uint32_t queue, uint32_t entry);

uint32_t io_create_device(uint32_t driver, uint32_t ext_size, uint32_t name, uint32_t type, uint32_t exclusive,
                          uint32_t* out);
void irp_init(uint32_t irp, uint32_t packet_size, uint32_t stack_count);
uint32_t io_allocate_irp(uint32_t stack_size);
void io_free_irp(uint32_t irp);
uint32_t irp_call_driver(uint32_t device, uint32_t irp);
void irp_complete(uint32_t irp);
uint32_t io_check_share_access(uint32_t access, uint32_t share, uint32_t file_object, uint32_t record, bool update);

// Test seam: forget the switch, the cache size and the wait nodes.
void io_reset_for_tests();

// Host twins of the exports (reached only through the table of direct implementations): the host
// has no driver stack, so they create and free host devices, zero packets and log.
struct XboxAnsiString;
struct XboxIoStatus;
uint32_t xbox_IoCreateDevice(void* driver, uint32_t ext_size, const XboxAnsiString* name, uint32_t type,
                             bool exclusive, void** out);
void xbox_IoDeleteDevice(void* device);
void xbox_IoInitializeIrp(void* irp, uint16_t packet_size, uint8_t stack_size);
void xbox_IoStartPacket(void* device, void* irp, uint32_t* key, void* cancel);
void xbox_IoStartNextPacket(void* device, bool cancelable);
void xbox_IoStartNextPacketByKey(void* device, bool cancelable, uint32_t key);
void xbox_IoMarkIrpMustComplete(void* irp);
void xbox_IofCompleteRequest(void* irp, int8_t boost);
uint32_t xbox_IoSetIoCompletion(void* completion, void* key, void* context, uint32_t status, uint32_t information);
uint32_t xbox_IoSynchronousDeviceIoControlRequest(uint32_t code, void* device, void* in, uint32_t in_len, void* out,
                                                  uint32_t out_len, uint32_t* returned, bool internal);
void* xbox_IoBuildDeviceIoControlRequest(uint32_t code, void* device, void* in, uint32_t in_len, void* out,
                                         uint32_t out_len, bool internal, void* event, XboxIoStatus* iosb);
uint32_t xbox_IoSynchronousFsdRequest(uint32_t major, void* device, void* buffer, uint32_t length,
                                      const int64_t* offset);
void* xbox_IoBuildSynchronousFsdRequest(uint32_t major, void* device, void* buffer, uint32_t length,
                                        const int64_t* offset, void* event, XboxIoStatus* iosb);
uint32_t xbox_IofCallDriver(void* device, void* irp);
uint32_t xbox_IoInvalidDeviceRequest(void* device, void* irp);
