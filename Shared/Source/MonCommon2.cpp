/*
 * Implements the LightClient object, whose configuration and state travel as two separate sections
 * of a record. WriteData and ReadData carry the light value, six options and the variant light
 * data in one fixed order. WriteState and ReadState carry the status flags, three texts and the
 * status time. Every read value passes through the public setters, which hand configuration fields
 * to SetConfigField and state fields to SetStateField, so incoming records take the same path as
 * local changes.
 */
#include "Shared/Source/MonCommon2.h"

#include "platform/UpdateScope.h"
#include "resources/ResourceStrings.h"

TLightClient::TLightClient(const TSysObjectCreation& how)
    : TCustomSysObject(how) {
    SetDefaultCategory(8);
    SetCaption(LoadResString(rsKindLightClient));
}

void TLightClient::SetLightData(const TVariant& value) {
    SetConfigField(FLightData, value);
}
void TLightClient::SetLightValue(int32_t value) {
    SetConfigField(FLightValue, value);
}
void TLightClient::SetOption1(bool value) {
    SetConfigField(FOption1, value);
}
void TLightClient::SetOption2(bool value) {
    SetConfigField(FOption2, value);
}
void TLightClient::SetOption3(bool value) {
    SetConfigField(FOption3, value);
}
void TLightClient::SetOption4(bool value) {
    SetConfigField(FOption4, value);
}
void TLightClient::SetOption5(bool value) {
    SetConfigField(FOption5, value);
}
void TLightClient::SetOption6(bool value) {
    SetConfigField(FOption6, value);
}
void TLightClient::SetStatusFlags(uint8_t value) {
    SetStateField(FStatusFlags, value);
}
void TLightClient::SetStatusText1(const std::string& value) {
    SetStateField(FStatusText1, value);
}
void TLightClient::SetStatusText2(const std::string& value) {
    SetStateField(FStatusText2, value);
}
void TLightClient::SetDetailText(const std::string& value) {
    SetStateField(FDetailText, value);
}
void TLightClient::SetStatusTime(double value) {
    SetStateField(FStatusTime, value);
}

// The order here is the wire layout: ReadData reads the same seven fields in the same sequence, so
// a field added or moved must change both methods.
void TLightClient::WriteData(TBufferProtocol& protocol) {
    protocol.WriteInteger(FLightValue);
    protocol.WriteBoolean(FOption1);
    protocol.WriteBoolean(FOption2);
    protocol.WriteBoolean(FOption3);
    protocol.WriteBoolean(FOption4);
    protocol.WriteBoolean(FOption5);
    protocol.WriteBoolean(FOption6);
    protocol.WriteVariant(FLightData);
}

// The section length is not used; the fields are read in WriteData's order with no check against
// it.
void TLightClient::ReadData(TBufferProtocol& protocol, int32_t) {
    SetLightValue(protocol.ReadInteger());
    SetOption1(protocol.ReadBoolean());
    SetOption2(protocol.ReadBoolean());
    SetOption3(protocol.ReadBoolean());
    SetOption4(protocol.ReadBoolean());
    SetOption5(protocol.ReadBoolean());
    SetOption6(protocol.ReadBoolean());
    SetLightData(protocol.ReadVariant());
}

void TLightClient::ResetState() {
    BeginStateUpdate();
    SetStatusFlags(1);
    SetStatusText1("");
    SetStatusText2("");
    SetDetailText("");
    EndStateUpdate();
}

// Paired with ReadState in the same way: a byte, three strings, then a date-time.
void TLightClient::WriteState(TBufferProtocol& protocol) {
    protocol.WriteByte(FStatusFlags);
    protocol.WriteString(FStatusText1);
    protocol.WriteString(FStatusText2);
    protocol.WriteString(FDetailText);
    protocol.WriteDateTime(FStatusTime);
}

void TLightClient::ReadState(TBufferProtocol& protocol, int32_t) {
    TUpdateScope state(*this, &TLightClient::BeginStateUpdate, &TLightClient::EndStateUpdate);
    SetStatusFlags(protocol.ReadByte());
    SetStatusText1(protocol.ReadString());
    SetStatusText2(protocol.ReadString());
    SetDetailText(protocol.ReadString());
    SetStatusTime(protocol.ReadDateTime());
}
