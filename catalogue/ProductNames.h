#pragma once
// The product-family and customer names: the only texts that detection ever writes
// into a drive's Product and OEM properties, and the only texts that the rules of the
// readers, commands and screens compare those properties with.
//
// They are constant-initialised character arrays: no constructor runs, so any static
// initialiser in any translation unit may read them, and they outlive every user. Each
// name exists once; the rule roles further down are references to these same arrays,
// never copies of their texts, so a rule and the catalogue cannot drift apart.
//
// A name converts to std::string wherever one is expected; compare a property with
// one as `product == ProductFamilyPallaton` or `ContainsNoCase(product, ProductFamilyB)`.
// Never compare two of these arrays with == (that compares addresses).

// Product families, in build order. A variant's name is its base name, a blank and a
// suffix, so a case-insensitive containment test on a base admits its variants.
inline constexpr char ProductFamilyBromwyn[] = "Bromwyn";
inline constexpr char ProductFamilyKestadon[] = "Kestadon";
inline constexpr char ProductFamilyLunavik[] = "Lunavik";
inline constexpr char ProductFamilyTorrenby[] = "Torrenby";
inline constexpr char ProductFamilyMirrowen[] = "Mirrowen";
inline constexpr char ProductFamilyHallistor[] = "Hallistor";
inline constexpr char ProductFamilyVessik[] = "Vessik";
inline constexpr char ProductFamilyZandrel[] = "Zandrel";
inline constexpr char ProductFamilyZandrel2[] = "Zandrel 2";
inline constexpr char ProductFamilyZandrelSLC[] = "Zandrel SLC";
inline constexpr char ProductFamilyCaldwyr[] = "Caldwyr";
inline constexpr char ProductFamilyTrevanne[] = "Trevanne";
inline constexpr char ProductFamilyMorrathGlen[] = "Morrath Glen";
inline constexpr char ProductFamilyPennickHollow[] = "Pennick Hollow";
inline constexpr char ProductFamilySolverin[] = "Solverin";
inline constexpr char ProductFamilyTamberVale[] = "Tamber Vale";
inline constexpr char ProductFamilyGarnowe[] = "Garnowe";
inline constexpr char ProductFamilyBrevarro[] = "Brevarro";
inline constexpr char ProductFamilyCastowen[] = "Castowen";
inline constexpr char ProductFamilyWendrik[] = "Wendrik";
inline constexpr char ProductFamilyDrannow[] = "Drannow";
inline constexpr char ProductFamilyDrannowRefresh[] = "Drannow Refresh";
inline constexpr char ProductFamilyOskelHavenMLC[] = "Oskel Haven MLC";
inline constexpr char ProductFamilyOskelHavenSLCRefresh[] = "Oskel Haven SLC Refresh";
inline constexpr char ProductFamilyQuenmoor[] = "Quenmoor";
inline constexpr char ProductFamilyHexleyRun[] = "Hexley Run";
inline constexpr char ProductFamilyAmbrelSound[] = "Ambrel Sound";
inline constexpr char ProductFamilyAmbrelSoundPlus[] = "Ambrel Sound Plus";
inline constexpr char ProductFamilyPallaton[] = "Pallaton";
inline constexpr char ProductFamilyValdrona[] = "Valdrona";
inline constexpr char ProductFamilyKinterra[] = "Kinterra";
inline constexpr char ProductFamilyKinterraHD[] = "Kinterra HD";
inline constexpr char ProductFamilyKinterraM2[] = "Kinterra M2";

// Customers, in build order (customer 1 to customer 7).
inline constexpr char CustomerHalvex[] = "Halvex";
inline constexpr char CustomerTrumon[] = "Trumon";
inline constexpr char CustomerIvara[] = "Ivara";
inline constexpr char CustomerNorbek[] = "Norbek";
inline constexpr char CustomerCessa[] = "Cessa";
inline constexpr char CustomerWyndor[] = "Wyndor";
inline constexpr char CustomerPelko[] = "Pelko";

// Roles that the rules of the screens, readers and commands gate on.
//
// The two vendor-SCT families: A compared exactly, B by containment (it admits its HD
// and M2 variants); C is also admitted by SCT feature control; S switches spread-
// spectrum clocking with its own action, from FirmwarePrefixS on.
inline constexpr const auto& ProductFamilyA = ProductFamilyPallaton;
inline constexpr const auto& ProductFamilyB = ProductFamilyKinterra;
inline constexpr const auto& ProductFamilyC = ProductFamilyPennickHollow;
inline constexpr const auto& ProductFamilyS = ProductFamilyBrevarro;
// E and F have no timed-workload SMART attributes; with G (and Vessik) they are kept
// away from the endurance analyzer. F begins with E's text: only exact tests part them.
inline constexpr const auto& ProductFamilyE = ProductFamilyZandrel;
inline constexpr const auto& ProductFamilyF = ProductFamilyZandrelSLC;
inline constexpr const auto& ProductFamilyG = ProductFamilySolverin;
// With S, the families whose temperature attribute packs current, highest and lowest.
inline constexpr const auto& ProductFamilyH = ProductFamilyMirrowen;
inline constexpr const auto& ProductFamilyJ = ProductFamilyQuenmoor;
// No life-time estimate in the drive's property tree (the same two as E and F).
inline constexpr const auto& ProductFamilyL1 = ProductFamilyZandrel;
inline constexpr const auto& ProductFamilyL2 = ProductFamilyZandrelSLC;
// With Drannow, the families that cannot take a firmware download through a RAID
// controller in IDE mode. They are families without the controller-family flag, which
// keeps the rule from being hidden behind the flag test that precedes it.
inline constexpr const auto& ProductFamilyM1 = ProductFamilyDrannowRefresh;
inline constexpr const auto& ProductFamilyM2 = ProductFamilyOskelHavenMLC;
inline constexpr const auto& ProductFamilyM3 = ProductFamilyOskelHavenSLCRefresh;

// X has its own SCT-saves thresholds and temperature layout on families A, B and C;
// Y is the one customer whose controller-family drives keep the write cache switch and
// lose the maximum-address command.
inline constexpr const auto& CustomerX = CustomerCessa;
inline constexpr const auto& CustomerY = CustomerWyndor;

// A family S drive whose first three firmware characters sort below this text cannot
// switch spread-spectrum clocking; the drive information screen hides the row then.
inline constexpr char FirmwarePrefixS[] = "5C0";

// The marketing name of a maker's drive that no series names.
inline constexpr char GenericMarketingName[] = "Quorv SSD";
