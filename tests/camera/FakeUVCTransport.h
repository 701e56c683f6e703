#pragma once

// A camera behind the control-transport seam: answers scripted per (unit, selector, request)
// and records every request with the bytes it carried.

#include "camera/UVCControlTransport.h"

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace lumavue::test {

struct SentRequest {
    UVCControlRequest request;
    size_t length = 0;
    std::vector<uint8_t> bytes; // SET_CUR only

    bool isSet() const { return request.request == uvcrequest::SetCur; }
};

class FakeUVCTransport : public UVCControlTransport
{
public:
    using Key = std::tuple<uint8_t, uint8_t, uint8_t>; // unit, selector, request

    explicit FakeUVCTransport(uint8_t interfaceNumber = 0) : m_interfaceNumber(interfaceNumber) {}

    // The answers of one control: GET_INFO 0x03 and the given values of the given byte width.
    void addControl(uint8_t unit, uint8_t selector, std::vector<uint8_t> cur, std::vector<uint8_t> min = {},
                    std::vector<uint8_t> max = {}, std::vector<uint8_t> def = {}, uint8_t info = 0x03)
    {
        answers[{unit, selector, uvcrequest::GetInfo}] = {info};
        answers[{unit, selector, uvcrequest::GetCur}] = std::move(cur);
        if (!min.empty())
            answers[{unit, selector, uvcrequest::GetMin}] = std::move(min);
        if (!max.empty())
            answers[{unit, selector, uvcrequest::GetMax}] = std::move(max);
        if (!def.empty())
            answers[{unit, selector, uvcrequest::GetDef}] = std::move(def);
    }

    uint8_t interfaceNumber() const override { return m_interfaceNumber; }

    int controlRequest(const UVCControlRequest &request, std::span<uint8_t> data) override
    {
        SentRequest sent{request, data.size(), {}};
        if (request.request == uvcrequest::SetCur) {
            sent.bytes.assign(data.begin(), data.end());
            log->push_back(sent);
            return setFails ? -1 : int(data.size());
        }
        log->push_back(sent);
        auto it = answers.find({request.unitID, request.selector, request.request});
        if (it == answers.end())
            return -1;
        const size_t n = std::min(it->second.size(), data.size());
        std::copy_n(it->second.begin(), n, data.begin());
        return int(n);
    }

    std::vector<SentRequest> sets() const
    {
        std::vector<SentRequest> out;
        for (const SentRequest &s : *log)
            if (s.isSet())
                out.push_back(s);
        return out;
    }

    std::map<Key, std::vector<uint8_t>> answers;
    bool setFails = false;
    // Shared so that a test keeps reading it after the controller took the transport.
    std::shared_ptr<std::vector<SentRequest>> log = std::make_shared<std::vector<SentRequest>>();

private:
    uint8_t m_interfaceNumber;
};

} // namespace lumavue::test
