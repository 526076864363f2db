// The dashboard board's firmware: reads the frames Tachyra sends over the serial line, draws
// them on one or two TM1638 modules and answers with the buttons last pressed.
// For an ATmega328P board (Uno, Nano) at 16 MHz.

// --- Wiring: change these to match the board. ---
// How many TM1638 modules are connected: 1 or 2. It must match the module count chosen in
// Tachyra, which checks it when it connects.
#ifndef DASHBOARD_MODULES
#define DASHBOARD_MODULES 1
#endif
const uint8_t moduleCount = DASHBOARD_MODULES;
// Both modules share CLK and DIO; each has its own STB.
const uint8_t dataPin = 8;               // DIO
const uint8_t clockPin = 9;              // CLK
const uint8_t strobePins[2] = {10, 11};  // STB of module 1, module 2
const uint8_t brightness = 2;            // 0 (dim) to 7
// --- End of wiring. ---

#include "dashboard.h"
#include "frame_input.h"
#include "tm1638.h"

// The version Tachyra asks for; it refuses a board that reports another.
const char firmwareVersion[] = "1.3.2";
const unsigned long baudRate = 38400;
// Only a keep-alive, or a frame cut short, ends with the line falling quiet: every other frame
// ends at its last field. The pause that tells it must outlast the gaps a USB adapter's
// packets and a busy PC leave inside a frame (a few milliseconds); the program waits 3 s for
// the answer, so a keep-alive answered this late costs nothing.
const unsigned long quietMicros = 20000;
// How often the keys are read; the chip scans them on its own.
const unsigned long keyScanMillis = 20;
// While connected the program sends a frame at least every 1.5 s (most often every 36 ms);
// after this long without one it has gone away (the window closed, the cable pulled), and the
// modules go dark instead of flashing the last values on.
const unsigned long linkLostMillis = 2000;

tachyra::Tm1638 modules[2] = {tachyra::Tm1638(strobePins[0], clockPin, dataPin),
                              tachyra::Tm1638(strobePins[1], clockPin, dataPin)};
tachyra::Dashboard dashboard(moduleCount);
tachyra::FrameInput frameInput(moduleCount == 1 ? 5 : 7);
unsigned long lastByteMicros = 0;
unsigned long lastScanMillis = 0;
unsigned long lastFrameMillis = 0;
bool framesSeen = false;  // the greeting stays until the first frame
bool dark = false;
bool redrawDue = true;

void sendVersionReply() {
  Serial.print(firmwareVersion);
  Serial.write(';');
  Serial.print(moduleCount);
  Serial.write(";\n");
}

void sendButtonReply() {
  char reply[8];
  const uint8_t length = dashboard.composeButtonReply(reply);
  Serial.write(reinterpret_cast<const uint8_t*>(reply), length);
}

// The answer goes out first, into the transmit buffer, and the drawing follows while the
// serial interrupt sends it.
void handleFrame(tachyra::FrameInput::Kind kind) {
  if (kind == tachyra::FrameInput::None) return;
  lastFrameMillis = millis();
  framesSeen = true;
  if (dark) {
    dark = false;
    redrawDue = true;
  }
  switch (kind) {
    case tachyra::FrameInput::None: return;
    case tachyra::FrameInput::VersionRequest: sendVersionReply(); return;
    case tachyra::FrameInput::Start:
      dashboard.clear();
      dashboard.forgetButtons();
      break;
    case tachyra::FrameInput::Answered:
      sendButtonReply();
      dashboard.apply(frameInput.text(), frameInput.length());
      break;
    case tachyra::FrameInput::Shown: dashboard.apply(frameInput.text(), frameInput.length()); break;
  }
  redrawDue = true;
}

void draw() {
  uint8_t image[tachyra::Tm1638::registerCount];
  const unsigned long now = millis();
  for (uint8_t module = 0; module < moduleCount; ++module) {
    dashboard.image(module, now, image);
    modules[module].show(image);
  }
}

void goDark() {
  uint8_t blank[tachyra::Tm1638::registerCount] = {};
  for (uint8_t module = 0; module < moduleCount; ++module) modules[module].show(blank);
}

void setup() {
  Serial.begin(baudRate);
  // Opening the port resets the board (DTR), and the bootloader swallows the program's version
  // requests while it waits for an upload. The reply sent unasked as soon as the firmware runs
  // is the line the program then reads as the answer to them.
  sendVersionReply();
  for (uint8_t module = 0; module < moduleCount; ++module) modules[module].begin(brightness);
  dashboard.showGreeting(firmwareVersion);
}

void loop() {
  while (Serial.available() > 0) {
    lastByteMicros = micros();
    handleFrame(frameInput.take(static_cast<char>(Serial.read())));
  }
  if (frameInput.open() && micros() - lastByteMicros >= quietMicros) {
    handleFrame(frameInput.endLine());
  }
  const unsigned long now = millis();
  if (now - lastScanMillis >= keyScanMillis) {
    lastScanMillis = now;
    for (uint8_t module = 0; module < moduleCount; ++module) {
      dashboard.keysRead(module, modules[module].readKeys());
    }
  }
  if (framesSeen && !dark && now - lastFrameMillis >= linkLostMillis) {
    dark = true;
    goDark();
  }
  if (!dark && (redrawDue || dashboard.flashing())) {
    redrawDue = false;
    draw();
  }
}
