#pragma once

#include <string>

#include "card/Pkcs11Mgr.h"
#include "platform/system/SharedLibrary.h"

// Pkcs11Mgr over one module file. Every slot listing starts from a freshly loaded module; sessions
// live inside one operation.
class Pkcs11MgrImpl final : public Pkcs11Mgr {
public:
    explicit Pkcs11MgrImpl(std::string modulePath);
    // Finalises and frees the module.
    ~Pkcs11MgrImpl();

    bool load() override;
    // Finalises and frees the module; a failure of the module is logged and ignored.
    void unload() override;
    std::map<std::string, CK_SLOT_ID> getSlots(const std::vector<std::string>& readerNames) override;
    bool isPinpadSlot(CK_SLOT_ID slot) override;
    std::shared_ptr<const TavoCertificate> getCertificate(CK_SLOT_ID slot) override;
    std::string signHash(CK_SLOT_ID slot, std::string_view hash, std::string_view pin) override;
    std::string signHashPinpad(CK_SLOT_ID slot, std::string_view hash) override;

private:
    // The function list of the initialised module; CardErrorException (6000) when it is not loaded,
    // e.g. after a failed reload.
    CK_FUNCTION_LIST& module() const;
    template <typename Login>
    std::string signAfterLogin(CK_SLOT_ID slot, std::string_view hash, Login login);

    const std::string modulePath_;
    tavo::platform::SharedLibrary library_;
    CK_FUNCTION_LIST* functions_ = nullptr;
    bool initialized_ = false;
};
