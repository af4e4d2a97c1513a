// The panel's I2C bus "/dev/i2c-0": one descriptor for each of the seven chips, shared by every object in
// the process. A device that cannot be opened or bound is reported once and left alone; a transfer that
// fails is reported once until the device answers again. All of it is guarded by the panel hardware lock
// (CFrontPanelLEDs::lockLamps), so the three threads that drive the lamps can share it.
#pragma once

#include <cstdint>

class CTeskI2C
{
public:
    static constexpr uint8_t PANEL_ADDR = 0x21;
    static constexpr uint8_t AUDIO_ADDR = 0x20;
    static constexpr uint8_t FAN_ADDR = 0x0C;
    static constexpr uint8_t RTC_I2C_SLAVE_ADDRESS = 0x68;
    static constexpr uint8_t MIC280_I2C_SLAVE_ADDRESS = 0x48;
    static constexpr uint8_t LM80_I2C_SLAVE_ADDRESS = 0x28;
    static constexpr uint8_t MAX11647_I2C_SLAVE_ADDRESS = 0x36;

    CTeskI2C();
    ~CTeskI2C();
    CTeskI2C(const CTeskI2C&) = delete;
    CTeskI2C& operator=(const CTeskI2C&) = delete;

    // Opens and binds the devices not opened yet in this process; returns 0.
    int Init();

    int writeMAX7313(uint8_t dev, uint8_t reg, uint8_t value);
    int readMAX7313(uint8_t dev, uint8_t reg, uint8_t* value);
    int writeAD5301(uint8_t dev, uint16_t value);
    int writeLM80(uint8_t reg, uint8_t value);
    int readLM80(uint8_t reg, uint8_t* buf, int n);
    int readMIC280(uint8_t reg, uint8_t* buf, int n);
    int readDS1338(uint8_t reg, uint8_t* buf, int n);
    int writeDS1338(uint8_t reg, uint8_t* data, int n);
    int writeMAX11647(uint8_t value);
    int readMAX11647(uint16_t* value);

    int i2c_write_byte_data(int fd, uint8_t reg, uint8_t value);
    int i2c_write_word_data(int fd, uint16_t value);
    // Sends the register number and reads the byte back in one combined transfer.
    int i2c_read_byte_data(int fd, uint8_t reg, uint8_t* value);
    int i2c_write(int fd, uint8_t* buf, int n);
    int i2c_read(int fd, uint8_t* buf, int n);
    int i2c_read_from_register(int fd, uint8_t addr, uint8_t reg, uint8_t* buf, int n);

    // The descriptor of a device (0 when not open) and whether transfers go to it.
    static int descriptor(uint8_t address);
    static bool usable(uint8_t address);
    static int refCount() { return _refCount; }

private:
    static bool _bInitialized;
    static int _refCount;
};
