// Included ahead of Dear ImGui's Direct3D 12 back end (Windows build): mingw-w64's d3d12.h declares
// D3D12SerializeRootSignature but not the pointer type the back end loads it through. Redeclaring
// the same type is harmless where a newer header has it.
#pragma once
#include <d3d12.h>

typedef HRESULT(WINAPI* PFN_D3D12_SERIALIZE_ROOT_SIGNATURE)(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                                             D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                                             ID3DBlob** error_blob);
