// UI Automation as JUCE uses it: MinGW's header lacks the second selection
// provider and a few attribute ids and values of newer Windows SDKs.
#pragma once
#include_next <uiautomation.h>

#ifndef __ISelectionProvider2_INTERFACE_DEFINED__
#define __ISelectionProvider2_INTERFACE_DEFINED__
MIDL_INTERFACE("14f68475-ee1c-44f6-a869-d239381f0fe7")
ISelectionProvider2 : public ISelectionProvider
{
    virtual HRESULT STDMETHODCALLTYPE get_FirstSelectedItem(IRawElementProviderSimple * *retVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LastSelectedItem(IRawElementProviderSimple * *retVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentSelectedItem(IRawElementProviderSimple * *retVal) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ItemCount(int* retVal) = 0;
};
__CRT_UUID_DECL(ISelectionProvider2, 0x14f68475, 0xee1c, 0x44f6, 0xa8, 0x69, 0xd2, 0x39, 0x38, 0x1f, 0x0f, 0xe7)
#endif

#ifndef UIA_IsReadOnlyAttributeId
#define UIA_IsReadOnlyAttributeId 40015
#endif
#ifndef UIA_CaretPositionAttributeId
#define UIA_CaretPositionAttributeId 40038
#endif
enum CaretPosition { CaretPosition_Unknown = 0, CaretPosition_EndOfLine = 1, CaretPosition_BeginningOfLine = 2 };
