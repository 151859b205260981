#include "rfc/connection.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/numbered_error.h"
#include "common/text.h"
#include "config/destination_file.h"
#include "output/console.h"
#include "rfc/reach.h"

namespace {

char *text_of(std::string &text) {
    return &text[0];
}
char *text_or_null(std::string &text) {
    return text.empty() ? nullptr : &text[0];
}

std::string padded(const std::string &value, std::size_t width) {
    return value.size() >= width ? value : value + std::string(width - value.size(), ' ');
}

// Copies the destination file byte for byte to SapRfc.ini in the run folder;
// false when it cannot be written.
bool write_destination_copy(const std::string &content, RunFolder &folder) {
    std::string path = run_folder_file(folder, "SapRfc.ini");
    std::FILE *out = path == "SapRfc.ini" ? nullptr : create_new_file(path, true);
    if (!out) return false;
    bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    return std::fclose(out) == 0 && written;
}

std::string connect_value(const char *field, const std::string &value, const std::string &profile) {
    if (value.find('"') != std::string::npos)
        throw NumberedError(std::string("Error 1022: ") + field + " of " + profile +
                            " holds a double quote, which the RFC library cannot take !");
    // Any white space would end the value for the library's reader.
    if (value.find_first_of(" \t\n\v\f\r") == std::string::npos) return value;
    return '"' + value + '"';
}

// "sapgwNN" is port 33NN, a number of up to five digits the port itself;
// 0 for anything else (a service name the check cannot resolve for sure).
int service_port(const std::string &service) {
    auto digits = [](const std::string &text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    if (service.size() == 7 && service.compare(0, 5, "sapgw") == 0 && digits(service.substr(5)))
        return 3300 + std::atoi(service.c_str() + 5);
    if (digits(service) && service.size() <= 5) {
        int port = std::atoi(service.c_str());
        return port > 0 && port <= 65535 ? port : 0;
    }
    return 0;
}

bool routed(const std::string &host) {
    return upper_ascii(host.substr(0, 3)) == "/H/";
}

// The first SAProuter of a router string "/H/host/S/port/H/...": its host
// and port (3299 without /S/; a number, or sapdpNN, which is 32NN as SAP's
// services name it); false when the string is malformed or its port none.
bool first_router(const std::string &route, std::string &host, int &port) {
    if (!routed(route)) return false;
    std::string::size_type end = route.find('/', 3);
    host = route.substr(3, end == std::string::npos ? std::string::npos : end - 3);
    port = 3299;
    if (end != std::string::npos && upper_ascii(route.substr(end, 3)) == "/S/") {
        std::string::size_type after = route.find('/', end + 3);
        std::string service =
            route.substr(end + 3, after == std::string::npos ? std::string::npos : after - end - 3);
        bool dispatcher = service.size() == 7 && service.compare(0, 5, "sapdp") == 0 &&
                          service.find_first_not_of("0123456789", 5) == std::string::npos;
        port = dispatcher                            ? 3200 + std::atoi(service.c_str() + 5)
               : service.compare(0, 5, "sapgw") == 0 ? 0
                                                     : service_port(service);
    }
    return !host.empty() && port > 0;
}

PartnerAddress routed_partner(const std::string &route) {
    PartnerAddress partner;
    partner.role = "SAProuter";
    if (!first_router(route, partner.host, partner.port)) {
        partner.host.clear();
        partner.unknown = "the router string " + route + " names no SAProuter and port";
    }
    return partner;
}

} // namespace

PartnerAddress partner_address(const LogonParameters &params, const LogonOverrides &overrides,
                               const std::string *destination_entry) {
    PartnerAddress partner;
    partner.role = "gateway";
    std::string ashost, sysnr, gwhost, gwservice;
    if (destination_entry) {
        DestinationSettings entry;
        if (!read_destination_entry(*destination_entry, params.Destination, entry)) {
            partner.unknown =
                "no entry DEST=" + params.Destination + " in SapRfc." + params.Destination;
            return partner;
        }
        std::string router = setting_value(entry, "SAPROUTER");
        for (const char *key : {"MSHOST", "ASHOST", "GWHOST"})
            if (router.empty() && routed(setting_value(entry, key)))
                router = setting_value(entry, key);
        if (!router.empty()) return routed_partner(router);
        std::string type = upper_ascii(setting_value(entry, "TYPE"));
        std::string mshost = setting_value(entry, "MSHOST");
        if (!mshost.empty() || type == "B") {
            partner.role = "message server";
            std::string service = setting_value(entry, "MSSERV");
            if (mshost.empty())
                partner.unknown = "a logon group without MSHOST (its message server is in "
                                  "sapmsg.ini)";
            else if (service.empty())
                partner.unknown = "a message server without MSSERV (its port is the service "
                                  "sapms<SID> of the services file)";
            else if ((partner.port = service_port(service)) == 0)
                partner.unknown = "the message server's service " + service + " names no port";
            else
                partner.host = mshost;
            return partner;
        }
        if (!type.empty() && type != "A") {
            partner.unknown = "an entry of TYPE=" + type;
            return partner;
        }
        ashost = setting_value(entry, "ASHOST");
        sysnr = setting_value(entry, "SYSNR");
        gwhost = setting_value(entry, "GWHOST");
        gwservice = setting_value(entry, "GWSERV");
    } else {
        ashost = overrides.host.empty() ? params.Hostname : overrides.host;
        sysnr = overrides.sysnr.empty() ? params.Sysnr : overrides.sysnr;
        gwhost = params.Gwhost;
        gwservice = params.Gwservice;
        if (params.Mode == "R/2") ashost.clear(); // a CPI-C partner is its gateway alone
    }
    std::string host = gwhost.empty() ? ashost : gwhost;
    // The library goes through the first router of either.
    if (routed(host)) return routed_partner(host);
    if (routed(ashost)) return routed_partner(ashost);
    if (host.empty()) {
        partner.unknown = "no host";
        return partner;
    }
    if (!gwservice.empty()) {
        partner.port = service_port(gwservice);
        if (partner.port == 0) {
            partner.unknown = "the gateway service " + gwservice + " names no port";
            return partner;
        }
    } else {
        if (sysnr.empty() || sysnr.size() > 2 ||
            sysnr.find_first_not_of("0123456789") != std::string::npos) {
            partner.unknown = "the system number " + sysnr + " is none";
            return partner;
        }
        partner.port = 3300 + std::atoi(sysnr.c_str());
    }
    partner.host = host;
    return partner;
}

std::string answering_server(const RfcApi &api, RFC_HANDLE handle) {
    if (!api.RfcGetAttributes) return "";
    RFC_ATTRIBUTES attributes{};
    if (api.RfcGetAttributes(handle, &attributes) != 0) return "";
    // The library's fields end with a NUL within their size, or fill it.
    auto field = [](const char *text, std::size_t size) {
        std::string value(text, strnlen(text, size));
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        return value;
    };
    std::string name = field(attributes.partner_host, sizeof attributes.partner_host);
    for (const std::string &part : {field(attributes.sysid, sizeof attributes.sysid),
                                    field(attributes.systnr, sizeof attributes.systnr)})
        if (!part.empty() && !name.empty()) name += "_" + part;
    return name;
}

std::string unreachable_reason(const PartnerAddress &partner, const std::string &why) {
    return (partner.role == "gateway" ? "" : partner.role + " ") + partner.host + ":" +
           std::to_string(partner.port) + " not reachable (" + why + ")";
}

std::string connect_string(const LogonParameters &params, const std::string &profile) {
    // No password at all for a logon by SNC alone: SAP's libraries then
    // log on the user that the client's SNC name stands for.
    std::string password;
    if (!params.Password.empty())
        password = " PASSWD=" + connect_value("Password", params.Password, profile);
    return "CLIENT=" + connect_value("Client", params.Client, profile) +
           " USER=" + connect_value("User", params.User, profile) + password +
           " LANG=D DEST=" + connect_value("Destination", params.Destination, profile);
}

bool single_sign_on_entry(const FileOpener &files, RunFolder &folder,
                          const LogonParameters &params) {
    if (!params.Password.empty()) return false;
    try {
        auto destination_file =
            files.open_read(start_folder_file(folder, "SapRfc.") + params.Destination);
        DestinationSettings entry;
        return destination_file &&
               read_destination_entry(destination_file->read_rest(), params.Destination, entry) &&
               destination_single_sign_on(entry);
    } catch (const NumberedError &) {
        return false; // open_connection meets the fault in its turn
    }
}

void start_reach_check(const ConnectionContext &context, const ConnectionRequest &request) {
    const LogonParameters &params = request.logon;
    if (request.connect_seconds == 0) return;
    std::string entry;
    PartnerAddress partner;
    try {
        auto destination_file = context.files.open_read(
            start_folder_file(context.folder, "SapRfc.") + params.Destination);
        if (destination_file) entry = destination_file->read_rest();
        partner = partner_address(params, request.overrides, destination_file ? &entry : nullptr);
    } catch (const NumberedError &) {
        return; // open_connection meets the fault in its turn
    }
    // One that is not known is logged by open_connection.
    if (!partner.host.empty())
        context.records.probe.start(partner.host, partner.port, request.connect_seconds);
}

RFC_HANDLE open_connection(const ConnectionContext &context, const ConnectionRequest &request,
                           std::string *reason) {
    const LogonParameters &params = request.logon;
    ConnectionRecords &r = context.records;
    RunFolder &folder = context.folder;
    r.destination = params.Destination;
    r.client = params.Client;
    r.user = params.User;
    r.password = params.Password;
    r.language = params.Language;
    r.mode = params.Mode;
    r.hostname = params.Hostname;
    r.sysnr = params.Sysnr;
    r.gwhost = params.Gwhost;
    r.gwservice = params.Gwservice;
    r.trace_setting = "off";

    if (!request.overrides.host.empty()) r.hostname = request.overrides.host;
    if (!request.overrides.sysnr.empty()) r.sysnr = request.overrides.sysnr;

    r.user = padded(r.user, 12);
    r.password = padded(r.password, 10);

    r.options.destination = text_of(r.destination);
    r.options.client = text_of(r.client);
    r.options.user = text_of(r.user);
    r.options.password = text_of(r.password);
    r.options.language = text_of(r.language);
    if (r.mode == "R/2") {
        r.options.mode = RFC_MODE_CPIC;
        r.cpic.gateway_host = text_or_null(r.gwhost);
        r.cpic.gateway_service = text_or_null(r.gwservice);
        r.options.connopt = &r.cpic;
    } else {
        r.options.mode = RFC_MODE_R3ONLY;
        r.r3.hostname = text_or_null(r.hostname);
        if (!r.sysnr.empty()) r.r3.sysnr = std::atoi(r.sysnr.c_str());
        r.r3.gateway_host = text_or_null(r.gwhost);
        r.r3.gateway_service = text_or_null(r.gwservice);
        r.options.connopt = &r.r3;
    }
    r.options.trace = (r.trace_setting == "on" || r.trace_setting == "ON") ? 3 : 0;

    auto destination_file =
        context.files.open_read(start_folder_file(folder, "SapRfc.") + params.Destination);
    bool via_destination_file = destination_file != nullptr;
    std::string entry;
    if (via_destination_file) {
        r.connect_string = connect_string(params, request.profile);
        entry = destination_file->read_rest();
        destination_file.reset();
        if (request.announce_destination_file)
            console_write("* SapRfc.Ini.......: " + params.Destination + "<\n");
    }
    // A dead host fails in seconds, not after the library's own long wait.
    PartnerAddress partner =
        partner_address(params, request.overrides, via_destination_file ? &entry : nullptr);
    r.balanced_or_routed = partner.role != "gateway";
    if (request.connect_seconds > 0) {
        std::string why;
        if (partner.host.empty()) {
            write_log_line(context.log, 0, "Reachability not checked:", partner.unknown);
        } else {
            if (!r.probe.started())
                r.probe.start(partner.host, partner.port, request.connect_seconds);
            if (!r.probe.finish(why)) {
                if (reason) *reason = unreachable_reason(partner, why);
                return 0;
            }
        }
    }
    if (!via_destination_file) {
        begin_session(folder, request.profile);
        RFC_HANDLE handle = context.api.RfcOpen(&r.options);
        write_log_line(context.log, handle, "RfcOpen called", "");
        return handle;
    }
    if (!write_destination_copy(entry, folder)) return 0;
    begin_session(folder, request.profile);
    // The library takes the entry from SapRfc.ini in the run folder, which
    // RFC_INI has named since before it was loaded.
    RFC_HANDLE handle = context.api.RfcOpenEx(r.connect_string.c_str(), &r.open_error);
    write_log_line(context.log, handle, "RfcOpenEx called", "");
    return handle;
}
