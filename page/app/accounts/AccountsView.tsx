// The staff view of the organisation: the branding studio and the account management.
import type { Account } from "../../shell/auth";
import type { OrgProfile } from "../../shell/orgProfile";
import { AccountManagement, type AccountOps } from "./AccountManagement";
import { BrandingStudio } from "./BrandingStudio";
import "./accounts.css";

export interface AccountsViewProps {
  profile: OrgProfile;
  accounts: readonly Account[];
  currentAccount: Account;
  onAccountsChanged: (accounts: Account[]) => void;
  saveProfile?: (profile: OrgProfile) => boolean;
  ops?: AccountOps;
}

export default function AccountsView(props: AccountsViewProps) {
  return (
    <div className="accounts-view">
      <BrandingStudio initial={props.profile} save={props.saveProfile} />
      <AccountManagement
        accounts={props.accounts}
        currentAccount={props.currentAccount}
        onAccountsChanged={props.onAccountsChanged}
        ops={props.ops}
      />
    </div>
  );
}
