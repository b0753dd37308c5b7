#include "frontend/Notices.h"

std::string RightsNoticeOneLine()
{
    return "Copyright (C) Quorv. All rights reserved.";
}

std::string RightsNoticeTwoLines()
{
    return "Copyright (C) Quorv. All rights reserved.\n"
           "Use of this software is subject to the licence agreement below.\n";
}

std::string TrademarkLine()
{
    return "Quorv and Corvane are trademarks of Quorv.";
}

std::string DistributionNotice(int32_t kind, const std::string& recipient)
{
    switch (kind) {
    case 0:
        return "Internal build. Not for distribution.";
    case 1:
        return "Confidential. Provided to " + recipient + " only; do not redistribute.";
    case 2:
        return "Free for use with Quorv drives. See -license for the terms.";
    default:
        return std::string();
    }
}

std::string LicenceAgreement()
{
    return "CORVANE LICENCE AGREEMENT\n"
           "\n"
           "This agreement is between you and Quorv for the Corvane software and its\n"
           "documentation (the \"Software\"). By installing, copying or using the\n"
           "Software you accept this agreement. If you do not accept it, do not use\n"
           "the Software.\n"
           "\n"
           "1. Licence. Quorv grants you a non-exclusive, non-transferable licence to\n"
           "install and use the Software, free of charge, to query, test and maintain\n"
           "Quorv solid-state drives that you own or are allowed to service.\n"
           "\n"
           "2. Copies. You may copy the Software for your own use and for backup, as\n"
           "long as every copy keeps this agreement and its notices.\n"
           "\n"
           "3. Restrictions. You may not sell, rent or sublicense the Software, and\n"
           "you may not remove or change any notice in it.\n"
           "\n"
           "4. Ownership. The Software is licensed, not sold. Quorv keeps all rights,\n"
           "title and interest in the Software.\n"
           "\n"
           "5. Your data. Several commands of the Software erase, format or\n"
           "reconfigure drives. Back up your data before you use them. You alone\n"
           "choose the drive and the command.\n"
           "\n"
           "6. No warranty. The Software is provided \"as is\", without warranty of any\n"
           "kind, express or implied, including fitness for a particular purpose and\n"
           "non-infringement.\n"
           "\n"
           "7. Liability. As far as the law allows, Quorv is not liable for any loss\n"
           "of data, profit or use, or for any indirect or consequential damage that\n"
           "comes from the Software, even when told that such damage may happen.\n"
           "\n"
           "8. Termination. This licence ends at once if you break any of its terms.\n"
           "You must then destroy every copy of the Software.\n"
           "\n"
           "9. Export. You will follow the export and import laws that apply to the\n"
           "Software and to its use.\n"
           "\n"
           "10. Governing law. This agreement is governed by the laws of the place\n"
           "where Quorv has its registered office, without regard to its rules on\n"
           "conflict of laws.\n"
           "\n"
           "11. Entire agreement. This is the whole agreement about the Software. A\n"
           "term that cannot be enforced leaves the other terms in force.\n"
           "\n"
           "Questions about this agreement: https://www.quorv.com/support\n";
}
