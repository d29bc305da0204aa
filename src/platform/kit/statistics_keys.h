/*
 * Names the statistics keys once as constants, so every user spells them the same way; a string
 * that differs in any character, spacing or bracketed unit will not match.
 */
#pragma once

// The keys of a GPU's performance statistics.
namespace keys {
inline constexpr const char* CoreClock = "Core Clock(MHz)";
inline constexpr const char* MemoryClock = "Memory Clock(MHz)";
inline constexpr const char* Temperature = "Temperature(C)";
inline constexpr const char* TotalPower = "Total Power(W)";
inline constexpr const char* FanSpeed = "Fan Speed(RPM)";
inline constexpr const char* DeviceUtilization = "Device Utilization %";
inline constexpr const char* DecoderCommands = "HWChannel UVDDec | Commands Submitted";
inline constexpr const char* EncoderLowLatencyCommands = "HWChannel UVDEncLLQ | Commands Submitted";
inline constexpr const char* VceCommands = "HWChannel VCELLQ | Commands Submitted";
}  // namespace keys
