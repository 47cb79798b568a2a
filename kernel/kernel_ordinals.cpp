// Ordinal tables of the console kernel exports: name, bridge and stack argument bytes.
#include "kernel/kernel_thunks.h"

extern "C" {
void bridge_AvGetSavedDataAddress();
void bridge_AvSendTVEncoderOption();
void bridge_AvSetDisplayMode();
void bridge_AvSetSavedDataAddress();
void bridge_DbgBreakPoint();
void bridge_DbgBreakPointWithStatus();
void bridge_DbgLoadImageSymbols();
void bridge_DbgPrint();
void bridge_HalReadSMCTrayState();
void bridge_DbgPrompt();
void bridge_DbgUnLoadImageSymbols();
void bridge_ExAcquireReadWriteLockExclusive();
void bridge_ExAcquireReadWriteLockShared();
void bridge_ExAllocatePool();
void bridge_ExAllocatePoolWithTag();
void bridge_ExFreePool();
void bridge_ExInitializeReadWriteLock();
void bridge_ExInterlockedAddLargeInteger();
void bridge_ExInterlockedAddLargeStatistic();
void bridge_ExInterlockedCompareExchange64();
void bridge_ExQueryPoolBlockSize();
void bridge_ExQueryNonVolatileSetting();
void bridge_ExReadWriteRefurbInfo();
void bridge_ExRaiseException();
void bridge_ExRaiseStatus();
void bridge_ExReleaseReadWriteLock();
void bridge_ExSaveNonVolatileSetting();
void bridge_ExfInterlockedInsertHeadList();
void bridge_ExfInterlockedInsertTailList();
void bridge_ExfInterlockedRemoveHeadList();
void bridge_FscGetCacheSize();
void bridge_FscInvalidateIdleBlocks();
void bridge_FscSetCacheSize();
void bridge_HalClearSoftwareInterrupt();
void bridge_HalDisableSystemInterrupt();
void bridge_HalEnableSystemInterrupt();
void bridge_HalGetInterruptVector();
void bridge_HalReadSMBusValue();
void bridge_HalReadWritePCISpace();
void bridge_HalRegisterShutdownNotification();
void bridge_HalRequestSoftwareInterrupt();
void bridge_HalReturnToFirmware();
void bridge_HalWriteSMBusValue();
void bridge_InterlockedCompareExchange();
void bridge_InterlockedDecrement();
void bridge_InterlockedIncrement();
void bridge_InterlockedExchange();
void bridge_InterlockedExchangeAdd();
void bridge_InterlockedFlushSList();
void bridge_InterlockedPopEntrySList();
void bridge_InterlockedPushEntrySList();
void bridge_IoAllocateIrp();
void bridge_IoBuildAsynchronousFsdRequest();
void bridge_IoBuildDeviceIoControlRequest();
void bridge_IoBuildSynchronousFsdRequest();
void bridge_IoCheckShareAccess();
void bridge_IoCreateDevice();
void bridge_IoCreateFile();
void bridge_IoCreateSymbolicLink();
void bridge_IoDeleteDevice();
void bridge_IoDeleteSymbolicLink();
void bridge_IoFreeIrp();
void bridge_IoInitializeIrp();
void bridge_IoInvalidDeviceRequest();
void bridge_IoQueryFileInformation();
void bridge_IoQueryVolumeInformation();
void bridge_IoQueueThreadIrp();
void bridge_IoRemoveShareAccess();
void bridge_IoSetIoCompletion();
void bridge_IoSetShareAccess();
void bridge_IoStartNextPacket();
void bridge_IoStartNextPacketByKey();
void bridge_IoStartPacket();
void bridge_IoSynchronousDeviceIoControlRequest();
void bridge_IoSynchronousFsdRequest();
void bridge_IofCallDriver();
void bridge_IofCompleteRequest();
void bridge_KdDebuggerEnabled();
void bridge_KdDebuggerNotPresent();
void bridge_IoDismountVolume();
void bridge_IoDismountVolumeByName();
void bridge_KeAlertResumeThread();
void bridge_KeAlertThread();
void bridge_KeBoostPriorityThread();
void bridge_KeBugCheck();
void bridge_KeBugCheckEx();
void bridge_KeCancelTimer();
void bridge_KeConnectInterrupt();
void bridge_KeDelayExecutionThread();
void bridge_KeDisconnectInterrupt();
void bridge_KeEnterCriticalRegion();
void bridge_MmGlobalData();
void bridge_KeGetCurrentIrql();
void bridge_KeGetCurrentThread();
void bridge_KeInitializeApc();
void bridge_KeInitializeDeviceQueue();
void bridge_KeInitializeDpc();
void bridge_KeInitializeEvent();
void bridge_KeInitializeInterrupt();
void bridge_KeInitializeMutant();
void bridge_KeInitializeQueue();
void bridge_KeInitializeSemaphore();
void bridge_KeInitializeTimerEx();
void bridge_KeInsertByKeyDeviceQueue();
void bridge_KeInsertDeviceQueue();
void bridge_KeInsertHeadQueue();
void bridge_KeInsertQueue();
void bridge_KeInsertQueueApc();
void bridge_KeInsertQueueDpc();
void bridge_KeInterruptTime();
void bridge_KeIsExecutingDpc();
void bridge_KeLeaveCriticalRegion();
void bridge_KePulseEvent();
void bridge_KeQueryBasePriorityThread();
void bridge_KeQueryInterruptTime();
void bridge_KeQueryPerformanceCounter();
void bridge_KeQueryPerformanceFrequency();
void bridge_KeQuerySystemTime();
void bridge_KeRaiseIrqlToDpcLevel();
void bridge_KeRaiseIrqlToSynchLevel();
void bridge_KeReleaseMutant();
void bridge_KeReleaseSemaphore();
void bridge_KeRemoveByKeyDeviceQueue();
void bridge_KeRemoveDeviceQueue();
void bridge_KeRemoveEntryDeviceQueue();
void bridge_KeRemoveQueue();
void bridge_KeRemoveQueueDpc();
void bridge_KeResetEvent();
void bridge_KeRestoreFloatingPointState();
void bridge_KeResumeThread();
void bridge_KeRundownQueue();
void bridge_KeSaveFloatingPointState();
void bridge_KeSetBasePriorityThread();
void bridge_KeSetDisableBoostThread();
void bridge_KeSetEvent();
void bridge_KeSetEventBoostPriority();
void bridge_KeSetPriorityProcess();
void bridge_KeSetPriorityThread();
void bridge_KeSetTimer();
void bridge_KeSetTimerEx();
void bridge_KeStallExecutionProcessor();
void bridge_KeSuspendThread();
void bridge_KeSynchronizeExecution();
void bridge_KeSystemTime();
void bridge_KeTestAlertThread();
void bridge_KeWaitForMultipleObjects();
void bridge_KeWaitForSingleObject();
void bridge_KfRaiseIrql();
void bridge_KfLowerIrql();
void bridge_KiBugCheckData();
void bridge_KiUnlockDispatcherDatabase();
void bridge_MmAllocateContiguousMemory();
void bridge_MmAllocateContiguousMemoryEx();
void bridge_MmAllocateSystemMemory();
void bridge_MmClaimGpuInstanceMemory();
void bridge_MmCreateKernelStack();
void bridge_MmDeleteKernelStack();
void bridge_MmFreeContiguousMemory();
void bridge_MmFreeSystemMemory();
void bridge_MmGetPhysicalAddress();
void bridge_MmIsAddressValid();
void bridge_MmLockUnlockBufferPages();
void bridge_MmLockUnlockPhysicalPage();
void bridge_MmMapIoSpace();
void bridge_MmPersistContiguousMemory();
void bridge_MmQueryAddressProtect();
void bridge_MmQueryAllocationSize();
void bridge_MmQueryStatistics();
void bridge_MmSetAddressProtect();
void bridge_MmUnmapIoSpace();
void bridge_NtAllocateVirtualMemory();
void bridge_NtCancelTimer();
void bridge_NtClearEvent();
void bridge_NtClose();
void bridge_NtCreateDirectoryObject();
void bridge_NtCreateEvent();
void bridge_NtCreateFile();
void bridge_NtCreateIoCompletion();
void bridge_NtCreateMutant();
void bridge_NtCreateSemaphore();
void bridge_NtCreateTimer();
void bridge_NtDeleteFile();
void bridge_NtDeviceIoControlFile();
void bridge_NtDuplicateObject();
void bridge_NtFlushBuffersFile();
void bridge_NtFreeVirtualMemory();
void bridge_NtFsControlFile();
void bridge_NtOpenDirectoryObject();
void bridge_NtOpenFile();
void bridge_NtOpenSymbolicLinkObject();
void bridge_NtProtectVirtualMemory();
void bridge_NtPulseEvent();
void bridge_NtQueueApcThread();
void bridge_NtQueryDirectoryFile();
void bridge_NtQueryDirectoryObject();
void bridge_NtQueryEvent();
void bridge_NtQueryFullAttributesFile();
void bridge_NtQueryInformationFile();
void bridge_NtQueryIoCompletion();
void bridge_NtQueryMutant();
void bridge_NtQuerySemaphore();
void bridge_NtQuerySymbolicLinkObject();
void bridge_NtQueryTimer();
void bridge_NtQueryVirtualMemory();
void bridge_NtQueryVolumeInformationFile();
void bridge_NtReadFile();
void bridge_NtReadFileScatter();
void bridge_NtReleaseMutant();
void bridge_NtReleaseSemaphore();
void bridge_NtRemoveIoCompletion();
void bridge_NtResumeThread();
void bridge_NtSetEvent();
void bridge_NtSetInformationFile();
void bridge_NtSetIoCompletion();
void bridge_NtSetSystemTime();
void bridge_NtSetTimerEx();
void bridge_NtSignalAndWaitForSingleObjectEx();
void bridge_NtSuspendThread();
void bridge_NtUserIoApcDispatcher();
void bridge_NtWaitForSingleObject();
void bridge_NtWaitForSingleObjectEx();
void bridge_NtWaitForMultipleObjectsEx();
void bridge_NtWriteFile();
void bridge_NtWriteFileGather();
void bridge_NtYieldExecution();
void bridge_ObCreateObject();
void bridge_ObDirectoryObjectType();
void bridge_ObInsertObject();
void bridge_ObMakeTemporaryObject();
void bridge_ObOpenObjectByName();
void bridge_ObOpenObjectByPointer();
void bridge_ObpObjectHandleTable();
void bridge_ObReferenceObjectByHandle();
void bridge_ObReferenceObjectByName();
void bridge_ObReferenceObjectByPointer();
void bridge_ObSymbolicLinkObjectType();
void bridge_ObfDereferenceObject();
void bridge_ObfReferenceObject();
void bridge_PhyGetLinkState();
void bridge_PhyInitialize();
void bridge_PsCreateSystemThread();
void bridge_PsCreateSystemThreadEx();
void bridge_PsQueryStatistics();
void bridge_PsSetCreateThreadNotifyRoutine();
void bridge_PsTerminateSystemThread();
void bridge_RtlAnsiStringToUnicodeString();
void bridge_RtlAppendStringToString();
void bridge_RtlAppendUnicodeStringToString();
void bridge_RtlAppendUnicodeToString();
void bridge_RtlAssert();
void bridge_RtlCaptureContext();
void bridge_RtlCaptureStackBackTrace();
void bridge_RtlCharToInteger();
void bridge_RtlCompareMemory();
void bridge_RtlCompareMemoryUlong();
void bridge_RtlCompareString();
void bridge_RtlCompareUnicodeString();
void bridge_RtlCopyString();
void bridge_RtlCopyUnicodeString();
void bridge_RtlCreateUnicodeString();
void bridge_RtlDowncaseUnicodeChar();
void bridge_RtlDowncaseUnicodeString();
void bridge_RtlEnterCriticalSection();
void bridge_RtlEnterCriticalSectionAndRegion();
void bridge_RtlEqualString();
void bridge_RtlEqualUnicodeString();
void bridge_RtlExtendedIntegerMultiply();
void bridge_RtlExtendedLargeIntegerDivide();
void bridge_RtlExtendedMagicDivide();
void bridge_RtlFillMemory();
void bridge_RtlFillMemoryUlong();
void bridge_RtlFreeAnsiString();
void bridge_RtlFreeUnicodeString();
void bridge_RtlGetCallersAddress();
void bridge_RtlInitAnsiString();
void bridge_RtlInitUnicodeString();
void bridge_RtlInitializeCriticalSection();
void bridge_RtlIntegerToChar();
void bridge_RtlIntegerToUnicodeString();
void bridge_RtlLeaveCriticalSection();
void bridge_RtlLeaveCriticalSectionAndRegion();
void bridge_RtlLowerChar();
void bridge_RtlMapGenericMask();
void bridge_RtlMoveMemory();
void bridge_RtlMultiByteToUnicodeN();
void bridge_RtlMultiByteToUnicodeSize();
void bridge_RtlNtStatusToDosError();
void bridge_RtlRaiseException();
void bridge_RtlRaiseStatus();
void bridge_RtlTimeFieldsToTime();
void bridge_RtlTimeToTimeFields();
void bridge_RtlTryEnterCriticalSection();
void bridge_RtlUlongByteSwap();
void bridge_RtlUnicodeStringToAnsiString();
void bridge_RtlUnicodeStringToInteger();
void bridge_RtlUnicodeToMultiByteN();
void bridge_RtlUnicodeToMultiByteSize();
void bridge_RtlUnwind();
void bridge_RtlUpcaseUnicodeChar();
void bridge_RtlUpcaseUnicodeString();
void bridge_RtlUpcaseUnicodeToMultiByteN();
void bridge_RtlUpperChar();
void bridge_RtlUpperString();
void bridge_RtlUshortByteSwap();
void bridge_RtlWalkFrameChain();
void bridge_RtlZeroMemory();
void bridge_XboxEEPROMKey();
void bridge_XeLoadSection();
void bridge_XeUnloadSection();
void bridge_READ_PORT_BUFFER_UCHAR();
void bridge_READ_PORT_BUFFER_USHORT();
void bridge_READ_PORT_BUFFER_ULONG();
void bridge_WRITE_PORT_BUFFER_UCHAR();
void bridge_WRITE_PORT_BUFFER_USHORT();
void bridge_WRITE_PORT_BUFFER_ULONG();
void bridge_hooked_XcSHAInit();
void bridge_hooked_XcSHAUpdate();
void bridge_hooked_XcSHAFinal();
void bridge_hooked_XcRC4Key();
void bridge_hooked_XcRC4Crypt();
void bridge_hooked_XcHMAC();
void bridge_hooked_XcPKEncPublic();
void bridge_hooked_XcPKDecPrivate();
void bridge_hooked_XcPKGetKeyLen();
void bridge_hooked_XcVerifyPKCS1Signature();
void bridge_hooked_XcModExp();
void bridge_hooked_XcDESKeyParity();
void bridge_hooked_XcKeyTable();
void bridge_hooked_XcBlockCrypt();
void bridge_hooked_XcBlockCryptCBC();
void bridge_hooked_XcCryptService();
void bridge_XcUpdateCrypto();
void bridge_RtlRip();
void bridge_HalIsResetOrShutdownPending();
void bridge_IoMarkIrpMustComplete();
void bridge_HalInitiateShutdown();
void bridge_RtlSnprintf();
void bridge_RtlSprintf();
void bridge_RtlVsnprintf();
void bridge_RtlVsprintf();
void bridge_HalEnableSecureTrayEject();
void bridge_HalWriteSMCScratchRegister();
void bridge_MmDbgAllocateMemory();
void bridge_MmDbgFreeMemory();
void bridge_MmDbgQueryAvailablePages();
void bridge_MmDbgReleaseAddress();
void bridge_MmDbgWriteCheck();
}

namespace {
struct OrdinalInfo {
  const char* name;
  recomp_fn bridge;
  uint8_t arg_bytes;  // 255 = no entry
};

// Index = ordinal (0 unused).
const OrdinalInfo kOrdinals[379] = {
    {nullptr, nullptr, 255},
    {"AvGetSavedDataAddress", bridge_AvGetSavedDataAddress, 0},
    {"AvSendTVEncoderOption", bridge_AvSendTVEncoderOption, 16},
    {"AvSetDisplayMode", bridge_AvSetDisplayMode, 24},
    {"AvSetSavedDataAddress", bridge_AvSetSavedDataAddress, 4},
    {"DbgBreakPoint", bridge_DbgBreakPoint, 0},
    {"DbgBreakPointWithStatus", bridge_DbgBreakPointWithStatus, 4},
    {"DbgLoadImageSymbols", bridge_DbgLoadImageSymbols, 12},
    {"DbgPrint", bridge_DbgPrint, 0},
    {"HalReadSMCTrayState", bridge_HalReadSMCTrayState, 8},
    {"DbgPrompt", bridge_DbgPrompt, 12},
    {"DbgUnLoadImageSymbols", bridge_DbgUnLoadImageSymbols, 12},
    {"ExAcquireReadWriteLockExclusive", bridge_ExAcquireReadWriteLockExclusive, 4},
    {"ExAcquireReadWriteLockShared", bridge_ExAcquireReadWriteLockShared, 4},
    {"ExAllocatePool", bridge_ExAllocatePool, 4},
    {"ExAllocatePoolWithTag", bridge_ExAllocatePoolWithTag, 8},
    {nullptr, nullptr, 255},  // 16: data export
    {"ExFreePool", bridge_ExFreePool, 4},
    {"ExInitializeReadWriteLock", bridge_ExInitializeReadWriteLock, 4},
    {"ExInterlockedAddLargeInteger", bridge_ExInterlockedAddLargeInteger, 16},
    {"ExInterlockedAddLargeStatistic", bridge_ExInterlockedAddLargeStatistic, 0},
    {"ExInterlockedCompareExchange64", bridge_ExInterlockedCompareExchange64, 4},
    {nullptr, nullptr, 255},  // 22: data export
    {"ExQueryPoolBlockSize", bridge_ExQueryPoolBlockSize, 4},
    {"ExQueryNonVolatileSetting", bridge_ExQueryNonVolatileSetting, 20},
    {"ExReadWriteRefurbInfo", bridge_ExReadWriteRefurbInfo, 12},
    {"ExRaiseException", bridge_ExRaiseException, 4},
    {"ExRaiseStatus", bridge_ExRaiseStatus, 4},
    {"ExReleaseReadWriteLock", bridge_ExReleaseReadWriteLock, 4},
    {"ExSaveNonVolatileSetting", bridge_ExSaveNonVolatileSetting, 16},
    {nullptr, nullptr, 255},  // 30: data export
    {nullptr, nullptr, 255},  // 31: data export
    {"ExfInterlockedInsertHeadList", bridge_ExfInterlockedInsertHeadList, 0},
    {"ExfInterlockedInsertTailList", bridge_ExfInterlockedInsertTailList, 0},
    {"ExfInterlockedRemoveHeadList", bridge_ExfInterlockedRemoveHeadList, 0},
    {"FscGetCacheSize", bridge_FscGetCacheSize, 0},
    {"FscInvalidateIdleBlocks", bridge_FscInvalidateIdleBlocks, 0},
    {"FscSetCacheSize", bridge_FscSetCacheSize, 4},
    {"HalClearSoftwareInterrupt", bridge_HalClearSoftwareInterrupt, 0},
    {"HalDisableSystemInterrupt", bridge_HalDisableSystemInterrupt, 4},
    {nullptr, nullptr, 255},  // 40: data export
    {nullptr, nullptr, 255},  // 41: data export
    {nullptr, nullptr, 255},  // 42: data export
    {"HalEnableSystemInterrupt", bridge_HalEnableSystemInterrupt, 8},
    {"HalGetInterruptVector", bridge_HalGetInterruptVector, 8},
    {"HalReadSMBusValue", bridge_HalReadSMBusValue, 16},
    {"HalReadWritePCISpace", bridge_HalReadWritePCISpace, 24},
    {"HalRegisterShutdownNotification", bridge_HalRegisterShutdownNotification, 8},
    {"HalRequestSoftwareInterrupt", bridge_HalRequestSoftwareInterrupt, 0},
    {"HalReturnToFirmware", bridge_HalReturnToFirmware, 4},
    {"HalWriteSMBusValue", bridge_HalWriteSMBusValue, 16},
    {"InterlockedCompareExchange", bridge_InterlockedCompareExchange, 4},
    {"InterlockedDecrement", bridge_InterlockedDecrement, 0},
    {"InterlockedIncrement", bridge_InterlockedIncrement, 0},
    {"InterlockedExchange", bridge_InterlockedExchange, 0},
    {"InterlockedExchangeAdd", bridge_InterlockedExchangeAdd, 0},
    {"InterlockedFlushSList", bridge_InterlockedFlushSList, 0},
    {"InterlockedPopEntrySList", bridge_InterlockedPopEntrySList, 0},
    {"InterlockedPushEntrySList", bridge_InterlockedPushEntrySList, 0},
    {"IoAllocateIrp", bridge_IoAllocateIrp, 4},
    {"IoBuildAsynchronousFsdRequest", bridge_IoBuildAsynchronousFsdRequest, 24},
    {"IoBuildDeviceIoControlRequest", bridge_IoBuildDeviceIoControlRequest, 36},
    {"IoBuildSynchronousFsdRequest", bridge_IoBuildSynchronousFsdRequest, 28},
    {"IoCheckShareAccess", bridge_IoCheckShareAccess, 20},
    {nullptr, nullptr, 255},  // 64: data export
    {"IoCreateDevice", bridge_IoCreateDevice, 24},
    {"IoCreateFile", bridge_IoCreateFile, 40},
    {"IoCreateSymbolicLink", bridge_IoCreateSymbolicLink, 8},
    {"IoDeleteDevice", bridge_IoDeleteDevice, 4},
    {"IoDeleteSymbolicLink", bridge_IoDeleteSymbolicLink, 4},
    {nullptr, nullptr, 255},  // 70: data export
    {nullptr, nullptr, 255},  // 71: data export
    {"IoFreeIrp", bridge_IoFreeIrp, 4},
    {"IoInitializeIrp", bridge_IoInitializeIrp, 12},
    {"IoInvalidDeviceRequest", bridge_IoInvalidDeviceRequest, 8},
    {"IoQueryFileInformation", bridge_IoQueryFileInformation, 20},
    {"IoQueryVolumeInformation", bridge_IoQueryVolumeInformation, 20},
    {"IoQueueThreadIrp", bridge_IoQueueThreadIrp, 4},
    {"IoRemoveShareAccess", bridge_IoRemoveShareAccess, 8},
    {"IoSetIoCompletion", bridge_IoSetIoCompletion, 20},
    {"IoSetShareAccess", bridge_IoSetShareAccess, 16},
    {"IoStartNextPacket", bridge_IoStartNextPacket, 4},
    {"IoStartNextPacketByKey", bridge_IoStartNextPacketByKey, 8},
    {"IoStartPacket", bridge_IoStartPacket, 12},
    {"IoSynchronousDeviceIoControlRequest", bridge_IoSynchronousDeviceIoControlRequest, 32},
    {"IoSynchronousFsdRequest", bridge_IoSynchronousFsdRequest, 20},
    {"IofCallDriver", bridge_IofCallDriver, 0},
    {"IofCompleteRequest", bridge_IofCompleteRequest, 0},
    {"KdDebuggerEnabled", bridge_KdDebuggerEnabled, 0},
    {"KdDebuggerNotPresent", bridge_KdDebuggerNotPresent, 0},
    {"IoDismountVolume", bridge_IoDismountVolume, 4},
    {"IoDismountVolumeByName", bridge_IoDismountVolumeByName, 4},
    {"KeAlertResumeThread", bridge_KeAlertResumeThread, 4},
    {"KeAlertThread", bridge_KeAlertThread, 8},
    {"KeBoostPriorityThread", bridge_KeBoostPriorityThread, 8},
    {"KeBugCheck", bridge_KeBugCheck, 4},
    {"KeBugCheckEx", bridge_KeBugCheckEx, 20},
    {"KeCancelTimer", bridge_KeCancelTimer, 4},
    {"KeConnectInterrupt", bridge_KeConnectInterrupt, 4},
    {"KeDelayExecutionThread", bridge_KeDelayExecutionThread, 12},
    {"KeDisconnectInterrupt", bridge_KeDisconnectInterrupt, 4},
    {"KeEnterCriticalRegion", bridge_KeEnterCriticalRegion, 0},
    {"MmGlobalData", bridge_MmGlobalData, 0},
    {"KeGetCurrentIrql", bridge_KeGetCurrentIrql, 0},
    {"KeGetCurrentThread", bridge_KeGetCurrentThread, 0},
    {"KeInitializeApc", bridge_KeInitializeApc, 28},
    {"KeInitializeDeviceQueue", bridge_KeInitializeDeviceQueue, 4},
    {"KeInitializeDpc", bridge_KeInitializeDpc, 12},
    {"KeInitializeEvent", bridge_KeInitializeEvent, 12},
    {"KeInitializeInterrupt", bridge_KeInitializeInterrupt, 28},
    {"KeInitializeMutant", bridge_KeInitializeMutant, 8},
    {"KeInitializeQueue", bridge_KeInitializeQueue, 8},
    {"KeInitializeSemaphore", bridge_KeInitializeSemaphore, 12},
    {"KeInitializeTimerEx", bridge_KeInitializeTimerEx, 8},
    {"KeInsertByKeyDeviceQueue", bridge_KeInsertByKeyDeviceQueue, 12},
    {"KeInsertDeviceQueue", bridge_KeInsertDeviceQueue, 8},
    {"KeInsertHeadQueue", bridge_KeInsertHeadQueue, 8},
    {"KeInsertQueue", bridge_KeInsertQueue, 8},
    {"KeInsertQueueApc", bridge_KeInsertQueueApc, 16},
    {"KeInsertQueueDpc", bridge_KeInsertQueueDpc, 12},
    {"KeInterruptTime", bridge_KeInterruptTime, 0},
    {"KeIsExecutingDpc", bridge_KeIsExecutingDpc, 0},
    {"KeLeaveCriticalRegion", bridge_KeLeaveCriticalRegion, 0},
    {"KePulseEvent", bridge_KePulseEvent, 12},
    {"KeQueryBasePriorityThread", bridge_KeQueryBasePriorityThread, 4},
    {"KeQueryInterruptTime", bridge_KeQueryInterruptTime, 0},
    {"KeQueryPerformanceCounter", bridge_KeQueryPerformanceCounter, 0},
    {"KeQueryPerformanceFrequency", bridge_KeQueryPerformanceFrequency, 0},
    {"KeQuerySystemTime", bridge_KeQuerySystemTime, 4},
    {"KeRaiseIrqlToDpcLevel", bridge_KeRaiseIrqlToDpcLevel, 0},
    {"KeRaiseIrqlToSynchLevel", bridge_KeRaiseIrqlToSynchLevel, 0},
    {"KeReleaseMutant", bridge_KeReleaseMutant, 16},
    {"KeReleaseSemaphore", bridge_KeReleaseSemaphore, 16},
    {"KeRemoveByKeyDeviceQueue", bridge_KeRemoveByKeyDeviceQueue, 8},
    {"KeRemoveDeviceQueue", bridge_KeRemoveDeviceQueue, 4},
    {"KeRemoveEntryDeviceQueue", bridge_KeRemoveEntryDeviceQueue, 8},
    {"KeRemoveQueue", bridge_KeRemoveQueue, 12},
    {"KeRemoveQueueDpc", bridge_KeRemoveQueueDpc, 4},
    {"KeResetEvent", bridge_KeResetEvent, 4},
    {"KeRestoreFloatingPointState", bridge_KeRestoreFloatingPointState, 4},
    {"KeResumeThread", bridge_KeResumeThread, 4},
    {"KeRundownQueue", bridge_KeRundownQueue, 4},
    {"KeSaveFloatingPointState", bridge_KeSaveFloatingPointState, 4},
    {"KeSetBasePriorityThread", bridge_KeSetBasePriorityThread, 8},
    {"KeSetDisableBoostThread", bridge_KeSetDisableBoostThread, 8},
    {"KeSetEvent", bridge_KeSetEvent, 12},
    {"KeSetEventBoostPriority", bridge_KeSetEventBoostPriority, 8},
    {"KeSetPriorityProcess", bridge_KeSetPriorityProcess, 8},
    {"KeSetPriorityThread", bridge_KeSetPriorityThread, 8},
    {"KeSetTimer", bridge_KeSetTimer, 16},
    {"KeSetTimerEx", bridge_KeSetTimerEx, 20},
    {"KeStallExecutionProcessor", bridge_KeStallExecutionProcessor, 4},
    {"KeSuspendThread", bridge_KeSuspendThread, 4},
    {"KeSynchronizeExecution", bridge_KeSynchronizeExecution, 12},
    {"KeSystemTime", bridge_KeSystemTime, 0},
    {"KeTestAlertThread", bridge_KeTestAlertThread, 4},
    {nullptr, nullptr, 255},  // 156: data export
    {nullptr, nullptr, 255},  // 157: data export
    {"KeWaitForMultipleObjects", bridge_KeWaitForMultipleObjects, 32},
    {"KeWaitForSingleObject", bridge_KeWaitForSingleObject, 20},
    {"KfRaiseIrql", bridge_KfRaiseIrql, 0},
    {"KfLowerIrql", bridge_KfLowerIrql, 0},
    {"KiBugCheckData", bridge_KiBugCheckData, 0},
    {"KiUnlockDispatcherDatabase", bridge_KiUnlockDispatcherDatabase, 0},
    {nullptr, nullptr, 255},  // 164: data export
    {"MmAllocateContiguousMemory", bridge_MmAllocateContiguousMemory, 4},
    {"MmAllocateContiguousMemoryEx", bridge_MmAllocateContiguousMemoryEx, 20},
    {"MmAllocateSystemMemory", bridge_MmAllocateSystemMemory, 8},
    {"MmClaimGpuInstanceMemory", bridge_MmClaimGpuInstanceMemory, 8},
    {"MmCreateKernelStack", bridge_MmCreateKernelStack, 8},
    {"MmDeleteKernelStack", bridge_MmDeleteKernelStack, 8},
    {"MmFreeContiguousMemory", bridge_MmFreeContiguousMemory, 4},
    {"MmFreeSystemMemory", bridge_MmFreeSystemMemory, 8},
    {"MmGetPhysicalAddress", bridge_MmGetPhysicalAddress, 4},
    {"MmIsAddressValid", bridge_MmIsAddressValid, 4},
    {"MmLockUnlockBufferPages", bridge_MmLockUnlockBufferPages, 12},
    {"MmLockUnlockPhysicalPage", bridge_MmLockUnlockPhysicalPage, 8},
    {"MmMapIoSpace", bridge_MmMapIoSpace, 12},
    {"MmPersistContiguousMemory", bridge_MmPersistContiguousMemory, 12},
    {"MmQueryAddressProtect", bridge_MmQueryAddressProtect, 4},
    {"MmQueryAllocationSize", bridge_MmQueryAllocationSize, 4},
    {"MmQueryStatistics", bridge_MmQueryStatistics, 4},
    {"MmSetAddressProtect", bridge_MmSetAddressProtect, 12},
    {"MmUnmapIoSpace", bridge_MmUnmapIoSpace, 8},
    {"NtAllocateVirtualMemory", bridge_NtAllocateVirtualMemory, 20},
    {"NtCancelTimer", bridge_NtCancelTimer, 8},
    {"NtClearEvent", bridge_NtClearEvent, 4},
    {"NtClose", bridge_NtClose, 4},
    {"NtCreateDirectoryObject", bridge_NtCreateDirectoryObject, 8},
    {"NtCreateEvent", bridge_NtCreateEvent, 16},
    {"NtCreateFile", bridge_NtCreateFile, 36},
    {"NtCreateIoCompletion", bridge_NtCreateIoCompletion, 16},
    {"NtCreateMutant", bridge_NtCreateMutant, 12},
    {"NtCreateSemaphore", bridge_NtCreateSemaphore, 16},
    {"NtCreateTimer", bridge_NtCreateTimer, 12},
    {"NtDeleteFile", bridge_NtDeleteFile, 4},
    {"NtDeviceIoControlFile", bridge_NtDeviceIoControlFile, 40},
    {"NtDuplicateObject", bridge_NtDuplicateObject, 12},
    {"NtFlushBuffersFile", bridge_NtFlushBuffersFile, 8},
    {"NtFreeVirtualMemory", bridge_NtFreeVirtualMemory, 12},
    {"NtFsControlFile", bridge_NtFsControlFile, 40},
    {"NtOpenDirectoryObject", bridge_NtOpenDirectoryObject, 8},
    {"NtOpenFile", bridge_NtOpenFile, 24},
    {"NtOpenSymbolicLinkObject", bridge_NtOpenSymbolicLinkObject, 8},
    {"NtProtectVirtualMemory", bridge_NtProtectVirtualMemory, 16},
    {"NtPulseEvent", bridge_NtPulseEvent, 8},
    {"NtQueueApcThread", bridge_NtQueueApcThread, 20},
    {"NtQueryDirectoryFile", bridge_NtQueryDirectoryFile, 40},
    {"NtQueryDirectoryObject", bridge_NtQueryDirectoryObject, 24},
    {"NtQueryEvent", bridge_NtQueryEvent, 8},
    {"NtQueryFullAttributesFile", bridge_NtQueryFullAttributesFile, 8},
    {"NtQueryInformationFile", bridge_NtQueryInformationFile, 20},
    {"NtQueryIoCompletion", bridge_NtQueryIoCompletion, 8},
    {"NtQueryMutant", bridge_NtQueryMutant, 8},
    {"NtQuerySemaphore", bridge_NtQuerySemaphore, 8},
    {"NtQuerySymbolicLinkObject", bridge_NtQuerySymbolicLinkObject, 12},
    {"NtQueryTimer", bridge_NtQueryTimer, 8},
    {"NtQueryVirtualMemory", bridge_NtQueryVirtualMemory, 8},
    {"NtQueryVolumeInformationFile", bridge_NtQueryVolumeInformationFile, 20},
    {"NtReadFile", bridge_NtReadFile, 32},
    {"NtReadFileScatter", bridge_NtReadFileScatter, 32},
    {"NtReleaseMutant", bridge_NtReleaseMutant, 8},
    {"NtReleaseSemaphore", bridge_NtReleaseSemaphore, 12},
    {"NtRemoveIoCompletion", bridge_NtRemoveIoCompletion, 20},
    {"NtResumeThread", bridge_NtResumeThread, 8},
    {"NtSetEvent", bridge_NtSetEvent, 8},
    {"NtSetInformationFile", bridge_NtSetInformationFile, 20},
    {"NtSetIoCompletion", bridge_NtSetIoCompletion, 20},
    {"NtSetSystemTime", bridge_NtSetSystemTime, 8},
    {"NtSetTimerEx", bridge_NtSetTimerEx, 32},
    {"NtSignalAndWaitForSingleObjectEx", bridge_NtSignalAndWaitForSingleObjectEx, 20},
    {"NtSuspendThread", bridge_NtSuspendThread, 8},
    {"NtUserIoApcDispatcher", bridge_NtUserIoApcDispatcher, 12},
    {"NtWaitForSingleObject", bridge_NtWaitForSingleObject, 12},
    {"NtWaitForSingleObjectEx", bridge_NtWaitForSingleObjectEx, 16},
    {"NtWaitForMultipleObjectsEx", bridge_NtWaitForMultipleObjectsEx, 24},
    {"NtWriteFile", bridge_NtWriteFile, 32},
    {"NtWriteFileGather", bridge_NtWriteFileGather, 32},
    {"NtYieldExecution", bridge_NtYieldExecution, 0},
    {"ObCreateObject", bridge_ObCreateObject, 16},
    {"ObDirectoryObjectType", bridge_ObDirectoryObjectType, 0},
    {"ObInsertObject", bridge_ObInsertObject, 16},
    {"ObMakeTemporaryObject", bridge_ObMakeTemporaryObject, 4},
    {"ObOpenObjectByName", bridge_ObOpenObjectByName, 16},
    {"ObOpenObjectByPointer", bridge_ObOpenObjectByPointer, 12},
    {"ObpObjectHandleTable", bridge_ObpObjectHandleTable, 0},
    {"ObReferenceObjectByHandle", bridge_ObReferenceObjectByHandle, 12},
    {"ObReferenceObjectByName", bridge_ObReferenceObjectByName, 20},
    {"ObReferenceObjectByPointer", bridge_ObReferenceObjectByPointer, 8},
    {"ObSymbolicLinkObjectType", bridge_ObSymbolicLinkObjectType, 0},
    {"ObfDereferenceObject", bridge_ObfDereferenceObject, 0},
    {"ObfReferenceObject", bridge_ObfReferenceObject, 0},
    {"PhyGetLinkState", bridge_PhyGetLinkState, 4},
    {"PhyInitialize", bridge_PhyInitialize, 8},
    {"PsCreateSystemThread", bridge_PsCreateSystemThread, 20},
    {"PsCreateSystemThreadEx", bridge_PsCreateSystemThreadEx, 40},
    {"PsQueryStatistics", bridge_PsQueryStatistics, 4},
    {"PsSetCreateThreadNotifyRoutine", bridge_PsSetCreateThreadNotifyRoutine, 4},
    {"PsTerminateSystemThread", bridge_PsTerminateSystemThread, 4},
    {nullptr, nullptr, 255},  // 259: data export
    {"RtlAnsiStringToUnicodeString", bridge_RtlAnsiStringToUnicodeString, 12},
    {"RtlAppendStringToString", bridge_RtlAppendStringToString, 8},
    {"RtlAppendUnicodeStringToString", bridge_RtlAppendUnicodeStringToString, 8},
    {"RtlAppendUnicodeToString", bridge_RtlAppendUnicodeToString, 8},
    {"RtlAssert", bridge_RtlAssert, 16},
    {"RtlCaptureContext", bridge_RtlCaptureContext, 4},
    {"RtlCaptureStackBackTrace", bridge_RtlCaptureStackBackTrace, 16},
    {"RtlCharToInteger", bridge_RtlCharToInteger, 12},
    {"RtlCompareMemory", bridge_RtlCompareMemory, 12},
    {"RtlCompareMemoryUlong", bridge_RtlCompareMemoryUlong, 12},
    {"RtlCompareString", bridge_RtlCompareString, 12},
    {"RtlCompareUnicodeString", bridge_RtlCompareUnicodeString, 12},
    {"RtlCopyString", bridge_RtlCopyString, 8},
    {"RtlCopyUnicodeString", bridge_RtlCopyUnicodeString, 8},
    {"RtlCreateUnicodeString", bridge_RtlCreateUnicodeString, 8},
    {"RtlDowncaseUnicodeChar", bridge_RtlDowncaseUnicodeChar, 4},
    {"RtlDowncaseUnicodeString", bridge_RtlDowncaseUnicodeString, 12},
    {"RtlEnterCriticalSection", bridge_RtlEnterCriticalSection, 4},
    {"RtlEnterCriticalSectionAndRegion", bridge_RtlEnterCriticalSectionAndRegion, 4},
    {"RtlEqualString", bridge_RtlEqualString, 12},
    {"RtlEqualUnicodeString", bridge_RtlEqualUnicodeString, 12},
    {"RtlExtendedIntegerMultiply", bridge_RtlExtendedIntegerMultiply, 12},
    {"RtlExtendedLargeIntegerDivide", bridge_RtlExtendedLargeIntegerDivide, 16},
    {"RtlExtendedMagicDivide", bridge_RtlExtendedMagicDivide, 20},
    {"RtlFillMemory", bridge_RtlFillMemory, 12},
    {"RtlFillMemoryUlong", bridge_RtlFillMemoryUlong, 12},
    {"RtlFreeAnsiString", bridge_RtlFreeAnsiString, 4},
    {"RtlFreeUnicodeString", bridge_RtlFreeUnicodeString, 4},
    {"RtlGetCallersAddress", bridge_RtlGetCallersAddress, 8},
    {"RtlInitAnsiString", bridge_RtlInitAnsiString, 8},
    {"RtlInitUnicodeString", bridge_RtlInitUnicodeString, 8},
    {"RtlInitializeCriticalSection", bridge_RtlInitializeCriticalSection, 4},
    {"RtlIntegerToChar", bridge_RtlIntegerToChar, 16},
    {"RtlIntegerToUnicodeString", bridge_RtlIntegerToUnicodeString, 12},
    {"RtlLeaveCriticalSection", bridge_RtlLeaveCriticalSection, 4},
    {"RtlLeaveCriticalSectionAndRegion", bridge_RtlLeaveCriticalSectionAndRegion, 4},
    {"RtlLowerChar", bridge_RtlLowerChar, 4},
    {"RtlMapGenericMask", bridge_RtlMapGenericMask, 8},
    {"RtlMoveMemory", bridge_RtlMoveMemory, 12},
    {"RtlMultiByteToUnicodeN", bridge_RtlMultiByteToUnicodeN, 20},
    {"RtlMultiByteToUnicodeSize", bridge_RtlMultiByteToUnicodeSize, 12},
    {"RtlNtStatusToDosError", bridge_RtlNtStatusToDosError, 4},
    {"RtlRaiseException", bridge_RtlRaiseException, 4},
    {"RtlRaiseStatus", bridge_RtlRaiseStatus, 4},
    {"RtlTimeFieldsToTime", bridge_RtlTimeFieldsToTime, 8},
    {"RtlTimeToTimeFields", bridge_RtlTimeToTimeFields, 8},
    {"RtlTryEnterCriticalSection", bridge_RtlTryEnterCriticalSection, 4},
    {"RtlUlongByteSwap", bridge_RtlUlongByteSwap, 0},
    {"RtlUnicodeStringToAnsiString", bridge_RtlUnicodeStringToAnsiString, 12},
    {"RtlUnicodeStringToInteger", bridge_RtlUnicodeStringToInteger, 12},
    {"RtlUnicodeToMultiByteN", bridge_RtlUnicodeToMultiByteN, 20},
    {"RtlUnicodeToMultiByteSize", bridge_RtlUnicodeToMultiByteSize, 12},
    {"RtlUnwind", bridge_RtlUnwind, 16},
    {"RtlUpcaseUnicodeChar", bridge_RtlUpcaseUnicodeChar, 4},
    {"RtlUpcaseUnicodeString", bridge_RtlUpcaseUnicodeString, 12},
    {"RtlUpcaseUnicodeToMultiByteN", bridge_RtlUpcaseUnicodeToMultiByteN, 20},
    {"RtlUpperChar", bridge_RtlUpperChar, 4},
    {"RtlUpperString", bridge_RtlUpperString, 8},
    {"RtlUshortByteSwap", bridge_RtlUshortByteSwap, 0},
    {"RtlWalkFrameChain", bridge_RtlWalkFrameChain, 12},
    {"RtlZeroMemory", bridge_RtlZeroMemory, 8},
    {"XboxEEPROMKey", bridge_XboxEEPROMKey, 0},
    {nullptr, nullptr, 255},  // 322: data export
    {nullptr, nullptr, 255},  // 323: data export
    {nullptr, nullptr, 255},  // 324: data export
    {nullptr, nullptr, 255},  // 325: data export
    {nullptr, nullptr, 255},  // 326: data export
    {"XeLoadSection", bridge_XeLoadSection, 4},
    {"XeUnloadSection", bridge_XeUnloadSection, 4},
    {"READ_PORT_BUFFER_UCHAR", bridge_READ_PORT_BUFFER_UCHAR, 12},
    {"READ_PORT_BUFFER_USHORT", bridge_READ_PORT_BUFFER_USHORT, 12},
    {"READ_PORT_BUFFER_ULONG", bridge_READ_PORT_BUFFER_ULONG, 12},
    {"WRITE_PORT_BUFFER_UCHAR", bridge_WRITE_PORT_BUFFER_UCHAR, 12},
    {"WRITE_PORT_BUFFER_USHORT", bridge_WRITE_PORT_BUFFER_USHORT, 12},
    {"WRITE_PORT_BUFFER_ULONG", bridge_WRITE_PORT_BUFFER_ULONG, 12},
    {"XcSHAInit", bridge_hooked_XcSHAInit, 4},
    {"XcSHAUpdate", bridge_hooked_XcSHAUpdate, 12},
    {"XcSHAFinal", bridge_hooked_XcSHAFinal, 8},
    {"XcRC4Key", bridge_hooked_XcRC4Key, 12},
    {"XcRC4Crypt", bridge_hooked_XcRC4Crypt, 12},
    {"XcHMAC", bridge_hooked_XcHMAC, 28},
    {"XcPKEncPublic", bridge_hooked_XcPKEncPublic, 12},
    {"XcPKDecPrivate", bridge_hooked_XcPKDecPrivate, 12},
    {"XcPKGetKeyLen", bridge_hooked_XcPKGetKeyLen, 4},
    {"XcVerifyPKCS1Signature", bridge_hooked_XcVerifyPKCS1Signature, 12},
    {"XcModExp", bridge_hooked_XcModExp, 20},
    {"XcDESKeyParity", bridge_hooked_XcDESKeyParity, 8},
    {"XcKeyTable", bridge_hooked_XcKeyTable, 12},
    {"XcBlockCrypt", bridge_hooked_XcBlockCrypt, 20},
    {"XcBlockCryptCBC", bridge_hooked_XcBlockCryptCBC, 28},
    {"XcCryptService", bridge_hooked_XcCryptService, 8},
    {"XcUpdateCrypto", bridge_XcUpdateCrypto, 8},
    {"RtlRip", bridge_RtlRip, 12},
    {nullptr, nullptr, 255},  // 353: data export
    {nullptr, nullptr, 255},  // 354: data export
    {nullptr, nullptr, 255},  // 355: data export
    {nullptr, nullptr, 255},  // 356: data export
    {nullptr, nullptr, 255},  // 357: data export
    {"HalIsResetOrShutdownPending", bridge_HalIsResetOrShutdownPending, 0},
    {"IoMarkIrpMustComplete", bridge_IoMarkIrpMustComplete, 4},
    {"HalInitiateShutdown", bridge_HalInitiateShutdown, 0},
    {"RtlSnprintf", bridge_RtlSnprintf, 0},
    {"RtlSprintf", bridge_RtlSprintf, 0},
    {"RtlVsnprintf", bridge_RtlVsnprintf, 0},
    {"RtlVsprintf", bridge_RtlVsprintf, 0},
    {"HalEnableSecureTrayEject", bridge_HalEnableSecureTrayEject, 0},
    {"HalWriteSMCScratchRegister", bridge_HalWriteSMCScratchRegister, 4},
    {nullptr, nullptr, 255},  // 367: no export
    {nullptr, nullptr, 255},  // 368: no export
    {nullptr, nullptr, 255},  // 369: no export
    {nullptr, nullptr, 255},  // 370: no export
    {nullptr, nullptr, 255},  // 371: no export
    {nullptr, nullptr, 255},  // 372: no export
    {nullptr, nullptr, 255},  // 373: no export
    {"MmDbgAllocateMemory", bridge_MmDbgAllocateMemory, 8},
    {"MmDbgFreeMemory", bridge_MmDbgFreeMemory, 8},
    {"MmDbgQueryAvailablePages", bridge_MmDbgQueryAvailablePages, 0},
    {"MmDbgReleaseAddress", bridge_MmDbgReleaseAddress, 8},
    {"MmDbgWriteCheck", bridge_MmDbgWriteCheck, 8},
};
}  // namespace

const char* kernel_ordinal_name(uint32_t ordinal) { return ordinal >= 1 && ordinal <= 378 ? kOrdinals[ordinal].name : nullptr; }

recomp_fn bridge_for_ordinal(uint32_t ordinal) { return ordinal >= 1 && ordinal <= 378 ? kOrdinals[ordinal].bridge : nullptr; }

uint8_t stdcall_args_for_ordinal(uint32_t ordinal) { return ordinal >= 1 && ordinal <= 378 ? kOrdinals[ordinal].arg_bytes : 255; }
